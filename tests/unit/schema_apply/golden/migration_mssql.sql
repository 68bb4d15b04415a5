BEGIN TRANSACTION
EXEC sp_rename N'[dbo].[customers]', N'clients', 'OBJECT';
EXEC sp_rename N'[dbo].[orders].code', N'ref', 'COLUMN';
ALTER TABLE [dbo].[orders] ALTER COLUMN [ref] NVARCHAR(40) NULL;
ALTER TABLE [dbo].[orders] ADD [qty] INT NOT NULL CONSTRAINT [DF_Orders_Qty] DEFAULT 1;
ALTER TABLE [dbo].[orders] DROP COLUMN [note];
DROP INDEX [UQ_email] ON [dbo].[clients];
ALTER TABLE [dbo].[orders] DROP CONSTRAINT [FK_orders_customers];
ALTER TABLE [dbo].[orders] ADD CONSTRAINT [FK_orders_customers] FOREIGN KEY ([customer_id]) REFERENCES [dbo].[clients] ([id]) ON DELETE NO ACTION ON UPDATE NO ACTION;
CREATE NONCLUSTERED INDEX [ix_ref_qty] ON [dbo].[orders] ([ref], [qty]);
DROP INDEX [IX_code] ON [dbo].[orders];
IF EXISTS (SELECT 1 FROM fn_listextendedproperty(N'MS_Description', N'SCHEMA', N'dbo', N'TABLE', N'orders', NULL, NULL))
    EXEC sp_updateextendedproperty @name = N'MS_Description', @value = N'Sipariş tablosu', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'orders';
ELSE
    EXEC sp_addextendedproperty @name = N'MS_Description', @value = N'Sipariş tablosu', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'orders';
COMMIT TRANSACTION
