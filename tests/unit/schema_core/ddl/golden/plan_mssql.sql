-- dialect mssql, transactional
-- warning C017: Self-reference FK: categories.fk-categories-parent

-- 1 create_schema sales
IF NOT EXISTS (SELECT 1 FROM sys.schemas WHERE name = N'sales')
    EXEC(N'CREATE SCHEMA [sales]');
-- undo: DROP SCHEMA IF EXISTS [sales];

-- 2 create_table [categories]
CREATE TABLE [categories] (
    [id] INT NOT NULL,
    [parent_id] INT,
    CONSTRAINT [PK_Categories] PRIMARY KEY CLUSTERED ([id])
);
-- undo: IF OBJECT_ID(N'[categories]', N'U') IS NOT NULL DROP TABLE [categories];

-- 3 create_table [sales].[customers]
CREATE TABLE [sales].[customers] (
    [id] BIGINT NOT NULL IDENTITY(1,1),
    [email] VARCHAR(200) NOT NULL,
    CONSTRAINT [PK_Customers] PRIMARY KEY CLUSTERED ([id]),
    CONSTRAINT [ux_customers_email] UNIQUE ([email])
);
-- undo: IF OBJECT_ID(N'[sales].[customers]', N'U') IS NOT NULL DROP TABLE [sales].[customers];

-- 4 create_table [sales].[orders]
CREATE TABLE [sales].[orders] (
    [id] BIGINT NOT NULL IDENTITY(1,1),
    [customer_id] BIGINT NOT NULL,
    [placed_at] DATETIME2 NOT NULL,
    CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED ([id])
);
-- undo: IF OBJECT_ID(N'[sales].[orders]', N'U') IS NOT NULL DROP TABLE [sales].[orders];

-- 5 create_table [departments]
CREATE TABLE [departments] (
    [id] INT NOT NULL,
    [head_id] INT,
    CONSTRAINT [PK_Departments] PRIMARY KEY CLUSTERED ([id])
);
-- undo: IF OBJECT_ID(N'[departments]', N'U') IS NOT NULL DROP TABLE [departments];

-- 6 create_table [employees]
CREATE TABLE [employees] (
    [id] INT NOT NULL,
    [dept_id] INT,
    CONSTRAINT [PK_Employees] PRIMARY KEY CLUSTERED ([id])
);
-- undo: IF OBJECT_ID(N'[employees]', N'U') IS NOT NULL DROP TABLE [employees];

-- 7 create_index [sales].[orders].ix_orders_placed
CREATE NONCLUSTERED INDEX [ix_orders_placed] ON [sales].[orders] ([placed_at]);
-- undo: DROP INDEX [ix_orders_placed] ON [sales].[orders];

-- 8 create_index [sales].[orders].IX_orders_customer_id
CREATE NONCLUSTERED INDEX [IX_orders_customer_id] ON [sales].[orders] ([customer_id]);
-- undo: DROP INDEX [IX_orders_customer_id] ON [sales].[orders];

-- 9 create_index [employees].IX_employees_dept_id
CREATE NONCLUSTERED INDEX [IX_employees_dept_id] ON [employees] ([dept_id]);
-- undo: DROP INDEX [IX_employees_dept_id] ON [employees];

-- 10 create_index [departments].IX_departments_head_id
CREATE NONCLUSTERED INDEX [IX_departments_head_id] ON [departments] ([head_id]);
-- undo: DROP INDEX [IX_departments_head_id] ON [departments];

-- 11 create_index [categories].IX_categories_parent_id
CREATE NONCLUSTERED INDEX [IX_categories_parent_id] ON [categories] ([parent_id]);
-- undo: DROP INDEX [IX_categories_parent_id] ON [categories];

-- 12 add_foreign_key [sales].[orders].fk_orders_customer
ALTER TABLE [sales].[orders] ADD CONSTRAINT [fk_orders_customer] FOREIGN KEY ([customer_id]) REFERENCES [sales].[customers] ([id]) ON DELETE CASCADE;
-- undo: ALTER TABLE [sales].[orders] DROP CONSTRAINT [fk_orders_customer];

-- 13 add_foreign_key [employees].FK_Employees_Departments
ALTER TABLE [employees] ADD CONSTRAINT [FK_Employees_Departments] FOREIGN KEY ([dept_id]) REFERENCES [departments] ([id]);
-- undo: ALTER TABLE [employees] DROP CONSTRAINT [FK_Employees_Departments];

-- 14 add_foreign_key [departments].FK_Departments_Employees
ALTER TABLE [departments] ADD CONSTRAINT [FK_Departments_Employees] FOREIGN KEY ([head_id]) REFERENCES [employees] ([id]);
-- undo: ALTER TABLE [departments] DROP CONSTRAINT [FK_Departments_Employees];

-- 15 add_foreign_key [categories].FK_Categories_Categories
ALTER TABLE [categories] ADD CONSTRAINT [FK_Categories_Categories] FOREIGN KEY ([parent_id]) REFERENCES [categories] ([id]);
-- undo: ALTER TABLE [categories] DROP CONSTRAINT [FK_Categories_Categories];

-- 16 comment [sales].[customers]
EXEC sp_addextendedproperty @name = N'MS_Description', @value = N'Müşteri''s list', @level0type = N'SCHEMA', @level0name = N'sales', @level1type = N'TABLE', @level1name = N'customers';
-- undo: none

-- 17 comment [sales].[customers].email
EXEC sp_addextendedproperty @name = N'MS_Description', @value = N'e-posta', @level0type = N'SCHEMA', @level0name = N'sales', @level1type = N'TABLE', @level1name = N'customers', @level2type = N'COLUMN', @level2name = N'email';
-- undo: none

-- 18 comment [employees]
EXEC sp_addextendedproperty @name = N'MS_Description', @value = N'', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'employees';
-- undo: none

-- drop_existing
-- dialect mssql, transactional
-- warning C017: Self-reference FK: categories.fk-categories-parent

-- 1 create_schema sales
IF NOT EXISTS (SELECT 1 FROM sys.schemas WHERE name = N'sales')
    EXEC(N'CREATE SCHEMA [sales]');
-- undo: DROP SCHEMA IF EXISTS [sales];

-- 2 drop_foreign_key [departments].FK_Departments_Employees
IF OBJECT_ID(N'[FK_Departments_Employees]', N'F') IS NOT NULL ALTER TABLE [departments] DROP CONSTRAINT [FK_Departments_Employees];
-- undo: none

-- 3 drop_foreign_key [employees].FK_Employees_Departments
IF OBJECT_ID(N'[FK_Employees_Departments]', N'F') IS NOT NULL ALTER TABLE [employees] DROP CONSTRAINT [FK_Employees_Departments];
-- undo: none

-- 4 drop_table [employees] (destructive)
IF OBJECT_ID(N'[employees]', N'U') IS NOT NULL DROP TABLE [employees];
-- undo: none

-- 5 drop_table [departments] (destructive)
IF OBJECT_ID(N'[departments]', N'U') IS NOT NULL DROP TABLE [departments];
-- undo: none

-- 6 drop_table [sales].[orders] (destructive)
IF OBJECT_ID(N'[sales].[orders]', N'U') IS NOT NULL DROP TABLE [sales].[orders];
-- undo: none

-- 7 drop_table [sales].[customers] (destructive)
IF OBJECT_ID(N'[sales].[customers]', N'U') IS NOT NULL DROP TABLE [sales].[customers];
-- undo: none

-- 8 drop_table [categories] (destructive)
IF OBJECT_ID(N'[categories]', N'U') IS NOT NULL DROP TABLE [categories];
-- undo: none

-- 9 create_table [categories]
CREATE TABLE [categories] (
    [id] INT NOT NULL,
    [parent_id] INT,
    CONSTRAINT [PK_Categories] PRIMARY KEY CLUSTERED ([id])
);
-- undo: IF OBJECT_ID(N'[categories]', N'U') IS NOT NULL DROP TABLE [categories];

-- 10 create_table [sales].[customers]
CREATE TABLE [sales].[customers] (
    [id] BIGINT NOT NULL IDENTITY(1,1),
    [email] VARCHAR(200) NOT NULL,
    CONSTRAINT [PK_Customers] PRIMARY KEY CLUSTERED ([id]),
    CONSTRAINT [ux_customers_email] UNIQUE ([email])
);
-- undo: IF OBJECT_ID(N'[sales].[customers]', N'U') IS NOT NULL DROP TABLE [sales].[customers];

-- 11 create_table [sales].[orders]
CREATE TABLE [sales].[orders] (
    [id] BIGINT NOT NULL IDENTITY(1,1),
    [customer_id] BIGINT NOT NULL,
    [placed_at] DATETIME2 NOT NULL,
    CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED ([id])
);
-- undo: IF OBJECT_ID(N'[sales].[orders]', N'U') IS NOT NULL DROP TABLE [sales].[orders];

-- 12 create_table [departments]
CREATE TABLE [departments] (
    [id] INT NOT NULL,
    [head_id] INT,
    CONSTRAINT [PK_Departments] PRIMARY KEY CLUSTERED ([id])
);
-- undo: IF OBJECT_ID(N'[departments]', N'U') IS NOT NULL DROP TABLE [departments];

-- 13 create_table [employees]
CREATE TABLE [employees] (
    [id] INT NOT NULL,
    [dept_id] INT,
    CONSTRAINT [PK_Employees] PRIMARY KEY CLUSTERED ([id])
);
-- undo: IF OBJECT_ID(N'[employees]', N'U') IS NOT NULL DROP TABLE [employees];

-- 14 create_index [sales].[orders].ix_orders_placed
CREATE NONCLUSTERED INDEX [ix_orders_placed] ON [sales].[orders] ([placed_at]);
-- undo: DROP INDEX [ix_orders_placed] ON [sales].[orders];

-- 15 create_index [sales].[orders].IX_orders_customer_id
CREATE NONCLUSTERED INDEX [IX_orders_customer_id] ON [sales].[orders] ([customer_id]);
-- undo: DROP INDEX [IX_orders_customer_id] ON [sales].[orders];

-- 16 create_index [employees].IX_employees_dept_id
CREATE NONCLUSTERED INDEX [IX_employees_dept_id] ON [employees] ([dept_id]);
-- undo: DROP INDEX [IX_employees_dept_id] ON [employees];

-- 17 create_index [departments].IX_departments_head_id
CREATE NONCLUSTERED INDEX [IX_departments_head_id] ON [departments] ([head_id]);
-- undo: DROP INDEX [IX_departments_head_id] ON [departments];

-- 18 create_index [categories].IX_categories_parent_id
CREATE NONCLUSTERED INDEX [IX_categories_parent_id] ON [categories] ([parent_id]);
-- undo: DROP INDEX [IX_categories_parent_id] ON [categories];

-- 19 add_foreign_key [sales].[orders].fk_orders_customer
ALTER TABLE [sales].[orders] ADD CONSTRAINT [fk_orders_customer] FOREIGN KEY ([customer_id]) REFERENCES [sales].[customers] ([id]) ON DELETE CASCADE;
-- undo: ALTER TABLE [sales].[orders] DROP CONSTRAINT [fk_orders_customer];

-- 20 add_foreign_key [employees].FK_Employees_Departments
ALTER TABLE [employees] ADD CONSTRAINT [FK_Employees_Departments] FOREIGN KEY ([dept_id]) REFERENCES [departments] ([id]);
-- undo: ALTER TABLE [employees] DROP CONSTRAINT [FK_Employees_Departments];

-- 21 add_foreign_key [departments].FK_Departments_Employees
ALTER TABLE [departments] ADD CONSTRAINT [FK_Departments_Employees] FOREIGN KEY ([head_id]) REFERENCES [employees] ([id]);
-- undo: ALTER TABLE [departments] DROP CONSTRAINT [FK_Departments_Employees];

-- 22 add_foreign_key [categories].FK_Categories_Categories
ALTER TABLE [categories] ADD CONSTRAINT [FK_Categories_Categories] FOREIGN KEY ([parent_id]) REFERENCES [categories] ([id]);
-- undo: ALTER TABLE [categories] DROP CONSTRAINT [FK_Categories_Categories];

-- 23 comment [sales].[customers]
EXEC sp_addextendedproperty @name = N'MS_Description', @value = N'Müşteri''s list', @level0type = N'SCHEMA', @level0name = N'sales', @level1type = N'TABLE', @level1name = N'customers';
-- undo: none

-- 24 comment [sales].[customers].email
EXEC sp_addextendedproperty @name = N'MS_Description', @value = N'e-posta', @level0type = N'SCHEMA', @level0name = N'sales', @level1type = N'TABLE', @level1name = N'customers', @level2type = N'COLUMN', @level2name = N'email';
-- undo: none

-- 25 comment [employees]
EXEC sp_addextendedproperty @name = N'MS_Description', @value = N'', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'employees';
-- undo: none
