-- create_table_statement customers
CREATE TABLE [sales].[customers] (
    [id] BIGINT NOT NULL IDENTITY(100,5),
    [full_name] VARCHAR(100) NOT NULL,
    [note] VARCHAR(200) CONSTRAINT [DF_Customers_Note] DEFAULT 'it''s',
    [path] VARCHAR(100) CONSTRAINT [DF_Customers_Path] DEFAULT 'C:\dir\',
    [created_at] DATETIME2 CONSTRAINT [DF_Customers_CreatedAt] DEFAULT SYSDATETIME(),
    [updated_at] DATETIME2(6) CONSTRAINT [DF_Customers_UpdatedAt] DEFAULT SYSDATETIME(),
    [active] BIT NOT NULL CONSTRAINT [DF_Customers_Active] DEFAULT 1,
    CONSTRAINT [PK_Customers] PRIMARY KEY CLUSTERED ([id]),
    CONSTRAINT [UQ_Customers_full_name] UNIQUE ([full_name]),
    CONSTRAINT [CK_customers_0f1e2d3c] CHECK (full_name <> '')
);

-- create_table_statement if-not-exists, strict customers
IF OBJECT_ID(N'[sales].[customers]', N'U') IS NULL
BEGIN
CREATE TABLE [sales].[customers] (
    [id] BIGINT NOT NULL IDENTITY(100,5),
    [full_name] VARCHAR(100) NOT NULL,
    [note] VARCHAR(200) CONSTRAINT [DF_Customers_Note] DEFAULT 'it''s',
    [path] VARCHAR(100) CONSTRAINT [DF_Customers_Path] DEFAULT 'C:\dir\',
    [created_at] DATETIME2 CONSTRAINT [DF_Customers_CreatedAt] DEFAULT SYSDATETIME(),
    [updated_at] DATETIME2(6) CONSTRAINT [DF_Customers_UpdatedAt] DEFAULT SYSDATETIME(),
    [active] BIT NOT NULL CONSTRAINT [DF_Customers_Active] DEFAULT 1,
    CONSTRAINT [PK_Customers] PRIMARY KEY CLUSTERED ([id]),
    CONSTRAINT [UQ_Customers_full_name] UNIQUE ([full_name]),
    CONSTRAINT [CK_customers_0f1e2d3c] CHECK (full_name <> '')
);
END;

-- create_index_statement ix-name
CREATE UNIQUE NONCLUSTERED INDEX [UQ_Customers_full_name] ON [sales].[customers] ([full_name]);

-- create_index_statement if-not-exists ix-name
CREATE UNIQUE NONCLUSTERED INDEX [UQ_Customers_full_name] ON [sales].[customers] ([full_name]);

-- drop_index_statement ix-name
DROP INDEX [UQ_Customers_full_name] ON [sales].[customers];

-- drop_table_statement customers
IF OBJECT_ID(N'[sales].[customers]', N'U') IS NOT NULL DROP TABLE [sales].[customers];

-- create_table_statement order_items
CREATE TABLE [sales].[order_items] (
    [id] INT NOT NULL IDENTITY(1,1),
    [customer_id] BIGINT NOT NULL,
    [qty] INT NOT NULL CONSTRAINT [DF_OrderItems_Qty] DEFAULT 1,
    [price] DECIMAL(10,2),
    [total] AS (qty * price) PERSISTED,
    CONSTRAINT [PK_OrderItems] PRIMARY KEY CLUSTERED ([id])
);

-- create_table_statement if-not-exists, strict order_items
IF OBJECT_ID(N'[sales].[order_items]', N'U') IS NULL
BEGIN
CREATE TABLE [sales].[order_items] (
    [id] INT NOT NULL IDENTITY(1,1),
    [customer_id] BIGINT NOT NULL,
    [qty] INT NOT NULL CONSTRAINT [DF_OrderItems_Qty] DEFAULT 1,
    [price] DECIMAL(10,2),
    [total] AS (qty * price) PERSISTED,
    CONSTRAINT [PK_OrderItems] PRIMARY KEY CLUSTERED ([id]),
    CONSTRAINT [FK_OrderItems_Customers] FOREIGN KEY ([customer_id]) REFERENCES [sales].[customers] ([id]) ON DELETE CASCADE ON UPDATE NO ACTION
);
END;

-- create_index_statement ix-customer
CREATE NONCLUSTERED INDEX [IX_OrderItems_customer_id_qty] ON [sales].[order_items] ([customer_id], [qty] DESC);

-- create_index_statement if-not-exists ix-customer
CREATE NONCLUSTERED INDEX [IX_OrderItems_customer_id_qty] ON [sales].[order_items] ([customer_id], [qty] DESC);

-- drop_index_statement ix-customer
DROP INDEX [IX_OrderItems_customer_id_qty] ON [sales].[order_items];

-- create_index_statement ix-positive
CREATE NONCLUSTERED INDEX [ix_positive_qty] ON [sales].[order_items] ([qty]) INCLUDE ([price]) WHERE qty > 0;

-- create_index_statement if-not-exists ix-positive
CREATE NONCLUSTERED INDEX [ix_positive_qty] ON [sales].[order_items] ([qty]) INCLUDE ([price]) WHERE qty > 0;

-- drop_index_statement ix-positive
DROP INDEX [ix_positive_qty] ON [sales].[order_items];

-- foreign_key_clause fk-customer
    CONSTRAINT [FK_OrderItems_Customers] FOREIGN KEY ([customer_id]) REFERENCES [sales].[customers] ([id]) ON DELETE CASCADE ON UPDATE NO ACTION

-- alter_add_statement fk-customer
ALTER TABLE [sales].[order_items] ADD CONSTRAINT [FK_OrderItems_Customers] FOREIGN KEY ([customer_id]) REFERENCES [sales].[customers] ([id]) ON DELETE CASCADE ON UPDATE NO ACTION;

-- drop_constraint_statement fk-customer
ALTER TABLE [sales].[order_items] DROP CONSTRAINT [FK_OrderItems_Customers];

-- drop_table_statement order_items
IF OBJECT_ID(N'[sales].[order_items]', N'U') IS NOT NULL DROP TABLE [sales].[order_items];

-- create_table_statement shipment_tracking_events_archive
CREATE TABLE [sales].[shipment_tracking_events_archive] (
    [carrier_reference_identifier] VARCHAR(40) NOT NULL,
    [event_recorded_timestamp_utc] DATETIME2(3) NOT NULL,
    CONSTRAINT [pk_shipments] PRIMARY KEY NONCLUSTERED ([carrier_reference_identifier])
);

-- create_table_statement if-not-exists, strict shipment_tracking_events_archive
IF OBJECT_ID(N'[sales].[shipment_tracking_events_archive]', N'U') IS NULL
BEGIN
CREATE TABLE [sales].[shipment_tracking_events_archive] (
    [carrier_reference_identifier] VARCHAR(40) NOT NULL,
    [event_recorded_timestamp_utc] DATETIME2(3) NOT NULL,
    CONSTRAINT [pk_shipments] PRIMARY KEY NONCLUSTERED ([carrier_reference_identifier])
);
END;

-- create_index_statement ix-long
CREATE CLUSTERED INDEX [IX_ShipmentTrackingEventsArchive_carrier_reference_identifier_event_recorded_timestamp_utc] ON [sales].[shipment_tracking_events_archive] ([carrier_reference_identifier], [event_recorded_timestamp_utc]);

-- create_index_statement if-not-exists ix-long
CREATE CLUSTERED INDEX [IX_ShipmentTrackingEventsArchive_carrier_reference_identifier_event_recorded_timestamp_utc] ON [sales].[shipment_tracking_events_archive] ([carrier_reference_identifier], [event_recorded_timestamp_utc]);

-- drop_index_statement ix-long
DROP INDEX [IX_ShipmentTrackingEventsArchive_carrier_reference_identifier_event_recorded_timestamp_utc] ON [sales].[shipment_tracking_events_archive];

-- drop_table_statement shipment_tracking_events_archive
IF OBJECT_ID(N'[sales].[shipment_tracking_events_archive]', N'U') IS NOT NULL DROP TABLE [sales].[shipment_tracking_events_archive];

