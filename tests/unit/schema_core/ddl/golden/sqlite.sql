-- create_table_statement customers
CREATE TABLE "customers" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "full_name" VARCHAR(100) NOT NULL,
    "note" VARCHAR(200) DEFAULT 'it''s',
    "path" VARCHAR(100) DEFAULT 'C:\dir\',
    "created_at" DATETIME DEFAULT (datetime('now','localtime')),
    "updated_at" DATETIME(6) DEFAULT (datetime('now','localtime')),
    "active" INTEGER NOT NULL DEFAULT 1,
    CONSTRAINT "UQ_Customers_full_name" UNIQUE ("full_name"),
    CONSTRAINT "CK_customers_0f1e2d3c" CHECK (full_name <> '')
);

-- create_table_statement if-not-exists, strict customers
CREATE TABLE IF NOT EXISTS "customers" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "full_name" TEXT NOT NULL,
    "note" TEXT DEFAULT 'it''s',
    "path" TEXT DEFAULT 'C:\dir\',
    "created_at" ANY DEFAULT (datetime('now','localtime')),
    "updated_at" ANY DEFAULT (datetime('now','localtime')),
    "active" INTEGER NOT NULL DEFAULT 1,
    CONSTRAINT "UQ_Customers_full_name" UNIQUE ("full_name"),
    CONSTRAINT "CK_customers_0f1e2d3c" CHECK (full_name <> '')
) STRICT;

-- create_index_statement ix-name
CREATE UNIQUE INDEX "UQ_Customers_full_name" ON "customers" ("full_name");

-- create_index_statement if-not-exists ix-name
CREATE UNIQUE INDEX IF NOT EXISTS "UQ_Customers_full_name" ON "customers" ("full_name");

-- drop_index_statement ix-name
DROP INDEX IF EXISTS "UQ_Customers_full_name";

-- drop_table_statement customers
DROP TABLE IF EXISTS "customers";

-- create_table_statement order_items
CREATE TABLE "order_items" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "customer_id" INTEGER NOT NULL,
    "qty" INTEGER NOT NULL DEFAULT 1,
    "price" DECIMAL(10,2),
    "total" DECIMAL(12,2) GENERATED ALWAYS AS (qty * price) STORED,
    CONSTRAINT "FK_OrderItems_Customers" FOREIGN KEY ("customer_id") REFERENCES "customers" ("id") ON DELETE CASCADE ON UPDATE RESTRICT
);

-- create_table_statement if-not-exists, strict order_items
CREATE TABLE IF NOT EXISTS "order_items" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "customer_id" INTEGER NOT NULL,
    "qty" INTEGER NOT NULL DEFAULT 1,
    "price" ANY,
    "total" ANY GENERATED ALWAYS AS (qty * price) STORED,
    CONSTRAINT "FK_OrderItems_Customers" FOREIGN KEY ("customer_id") REFERENCES "customers" ("id") ON DELETE CASCADE ON UPDATE RESTRICT
) STRICT;

-- create_index_statement ix-customer
CREATE INDEX "IX_OrderItems_customer_id_qty" ON "order_items" ("customer_id", "qty" DESC);

-- create_index_statement if-not-exists ix-customer
CREATE INDEX IF NOT EXISTS "IX_OrderItems_customer_id_qty" ON "order_items" ("customer_id", "qty" DESC);

-- drop_index_statement ix-customer
DROP INDEX IF EXISTS "IX_OrderItems_customer_id_qty";

-- create_index_statement ix-positive
CREATE INDEX "ix_positive_qty" ON "order_items" ("qty") WHERE qty > 0;

-- create_index_statement if-not-exists ix-positive
CREATE INDEX IF NOT EXISTS "ix_positive_qty" ON "order_items" ("qty") WHERE qty > 0;

-- drop_index_statement ix-positive
DROP INDEX IF EXISTS "ix_positive_qty";

-- foreign_key_clause fk-customer
    CONSTRAINT "FK_OrderItems_Customers" FOREIGN KEY ("customer_id") REFERENCES "customers" ("id") ON DELETE CASCADE ON UPDATE RESTRICT

-- alter_add_statement fk-customer
ALTER TABLE "order_items" ADD CONSTRAINT "FK_OrderItems_Customers" FOREIGN KEY ("customer_id") REFERENCES "customers" ("id") ON DELETE CASCADE ON UPDATE RESTRICT;

-- drop_constraint_statement fk-customer
ALTER TABLE "order_items" DROP CONSTRAINT "FK_OrderItems_Customers";

-- drop_table_statement order_items
DROP TABLE IF EXISTS "order_items";

-- create_table_statement shipment_tracking_events_archive
CREATE TABLE "shipment_tracking_events_archive" (
    "carrier_reference_identifier" VARCHAR(40) NOT NULL,
    "event_recorded_timestamp_utc" DATETIME(3) NOT NULL,
    CONSTRAINT "pk_shipments" PRIMARY KEY ("carrier_reference_identifier")
) WITHOUT ROWID;

-- create_table_statement if-not-exists, strict shipment_tracking_events_archive
CREATE TABLE IF NOT EXISTS "shipment_tracking_events_archive" (
    "carrier_reference_identifier" TEXT NOT NULL,
    "event_recorded_timestamp_utc" ANY NOT NULL,
    CONSTRAINT "pk_shipments" PRIMARY KEY ("carrier_reference_identifier")
) STRICT, WITHOUT ROWID;

-- create_index_statement ix-long
CREATE INDEX "IX_ShipmentTrackingEventsArchive_carrier_reference_identifier_event_recorded_timestamp_utc" ON "shipment_tracking_events_archive" ("carrier_reference_identifier", "event_recorded_timestamp_utc");

-- create_index_statement if-not-exists ix-long
CREATE INDEX IF NOT EXISTS "IX_ShipmentTrackingEventsArchive_carrier_reference_identifier_event_recorded_timestamp_utc" ON "shipment_tracking_events_archive" ("carrier_reference_identifier", "event_recorded_timestamp_utc");

-- drop_index_statement ix-long
DROP INDEX IF EXISTS "IX_ShipmentTrackingEventsArchive_carrier_reference_identifier_event_recorded_timestamp_utc";

-- drop_table_statement shipment_tracking_events_archive
DROP TABLE IF EXISTS "shipment_tracking_events_archive";

