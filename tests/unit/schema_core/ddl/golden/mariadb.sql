-- create_table_statement customers
CREATE TABLE `customers` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `full_name` VARCHAR(100) NOT NULL COMMENT 'Müşteri''s name',
    `note` VARCHAR(200) NULL DEFAULT 'it''s',
    `path` VARCHAR(100) NULL DEFAULT 'C:\\dir\\',
    `created_at` DATETIME NULL DEFAULT CURRENT_TIMESTAMP,
    `updated_at` DATETIME(6) NULL DEFAULT CURRENT_TIMESTAMP(6),
    `active` TINYINT(1) NOT NULL DEFAULT 1,
    CONSTRAINT `PK_Customers` PRIMARY KEY (`id`),
    CONSTRAINT `UQ_Customers_full_name` UNIQUE (`full_name`),
    CONSTRAINT `CK_customers_0f1e2d3c` CHECK (full_name <> '')
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='Müşteri
listesi';

-- create_table_statement if-not-exists, strict customers
CREATE TABLE IF NOT EXISTS `customers` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `full_name` VARCHAR(100) NOT NULL COMMENT 'Müşteri''s name',
    `note` VARCHAR(200) NULL DEFAULT 'it''s',
    `path` VARCHAR(100) NULL DEFAULT 'C:\\dir\\',
    `created_at` DATETIME NULL DEFAULT CURRENT_TIMESTAMP,
    `updated_at` DATETIME(6) NULL DEFAULT CURRENT_TIMESTAMP(6),
    `active` TINYINT(1) NOT NULL DEFAULT 1,
    CONSTRAINT `PK_Customers` PRIMARY KEY (`id`),
    CONSTRAINT `UQ_Customers_full_name` UNIQUE (`full_name`),
    CONSTRAINT `CK_customers_0f1e2d3c` CHECK (full_name <> '')
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='Müşteri
listesi';

-- create_index_statement ix-name
CREATE UNIQUE INDEX `UQ_Customers_full_name` ON `customers` (`full_name`);

-- create_index_statement if-not-exists ix-name
CREATE UNIQUE INDEX `UQ_Customers_full_name` ON `customers` (`full_name`);

-- drop_index_statement ix-name
DROP INDEX `UQ_Customers_full_name` ON `customers`;

-- drop_table_statement customers
DROP TABLE IF EXISTS `customers`;

-- create_table_statement order_items
CREATE TABLE `order_items` (
    `id` INT NOT NULL AUTO_INCREMENT,
    `customer_id` BIGINT NOT NULL,
    `qty` INT NOT NULL DEFAULT 1,
    `price` DECIMAL(10,2) NULL,
    `total` DECIMAL(12,2) GENERATED ALWAYS AS (qty * price) STORED,
    CONSTRAINT `PK_OrderItems` PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- create_table_statement if-not-exists, strict order_items
CREATE TABLE IF NOT EXISTS `order_items` (
    `id` INT NOT NULL AUTO_INCREMENT,
    `customer_id` BIGINT NOT NULL,
    `qty` INT NOT NULL DEFAULT 1,
    `price` DECIMAL(10,2) NULL,
    `total` DECIMAL(12,2) GENERATED ALWAYS AS (qty * price) STORED,
    CONSTRAINT `PK_OrderItems` PRIMARY KEY (`id`),
    CONSTRAINT `FK_OrderItems_Customers` FOREIGN KEY (`customer_id`) REFERENCES `customers` (`id`) ON DELETE CASCADE ON UPDATE RESTRICT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- create_index_statement ix-customer
CREATE INDEX `IX_OrderItems_customer_id_qty` ON `order_items` (`customer_id`, `qty` DESC) USING BTREE;

-- create_index_statement if-not-exists ix-customer
CREATE INDEX `IX_OrderItems_customer_id_qty` ON `order_items` (`customer_id`, `qty` DESC) USING BTREE;

-- drop_index_statement ix-customer
DROP INDEX `IX_OrderItems_customer_id_qty` ON `order_items`;

-- create_index_statement ix-positive
CREATE INDEX `ix_positive_qty` ON `order_items` (`qty`);

-- create_index_statement if-not-exists ix-positive
CREATE INDEX `ix_positive_qty` ON `order_items` (`qty`);

-- drop_index_statement ix-positive
DROP INDEX `ix_positive_qty` ON `order_items`;

-- foreign_key_clause fk-customer
    CONSTRAINT `FK_OrderItems_Customers` FOREIGN KEY (`customer_id`) REFERENCES `customers` (`id`) ON DELETE CASCADE ON UPDATE RESTRICT

-- alter_add_statement fk-customer
ALTER TABLE `order_items` ADD CONSTRAINT `FK_OrderItems_Customers` FOREIGN KEY (`customer_id`) REFERENCES `customers` (`id`) ON DELETE CASCADE ON UPDATE RESTRICT;

-- drop_constraint_statement fk-customer
ALTER TABLE `order_items` DROP FOREIGN KEY `FK_OrderItems_Customers`;

-- drop_table_statement order_items
DROP TABLE IF EXISTS `order_items`;

-- create_table_statement shipment_tracking_events_archive
CREATE TABLE `shipment_tracking_events_archive` (
    `carrier_reference_identifier` VARCHAR(40) NOT NULL,
    `event_recorded_timestamp_utc` DATETIME(3) NOT NULL,
    CONSTRAINT `pk_shipments` PRIMARY KEY (`carrier_reference_identifier`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- create_table_statement if-not-exists, strict shipment_tracking_events_archive
CREATE TABLE IF NOT EXISTS `shipment_tracking_events_archive` (
    `carrier_reference_identifier` VARCHAR(40) NOT NULL,
    `event_recorded_timestamp_utc` DATETIME(3) NOT NULL,
    CONSTRAINT `pk_shipments` PRIMARY KEY (`carrier_reference_identifier`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- create_index_statement ix-long
CREATE INDEX `IX_ShipmentTrackingEventsArchive_carrier_reference_iden_3b8d3238` ON `shipment_tracking_events_archive` (`carrier_reference_identifier`, `event_recorded_timestamp_utc`);

-- create_index_statement if-not-exists ix-long
CREATE INDEX `IX_ShipmentTrackingEventsArchive_carrier_reference_iden_3b8d3238` ON `shipment_tracking_events_archive` (`carrier_reference_identifier`, `event_recorded_timestamp_utc`);

-- drop_index_statement ix-long
DROP INDEX `IX_ShipmentTrackingEventsArchive_carrier_reference_iden_3b8d3238` ON `shipment_tracking_events_archive`;

-- drop_table_statement shipment_tracking_events_archive
DROP TABLE IF EXISTS `shipment_tracking_events_archive`;

