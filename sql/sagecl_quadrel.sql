-- Copy of the ERP database (data source SageCL_Quadrel, database sagecl_quadrel).
-- Load into an empty database: mariadb sagecl_quadrel < sagecl_quadrel.sql
--
-- The program writes mixed-case table names (utProductionOrders beside
-- utproductionorders) in one statement: the server must run with
-- lower_case_table_names=1. Create the database with
--   CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
-- so that the package report's temporary table, which names no collation,
-- compares its serial numbers with Seriennummer without a collation conflict.

CREATE TABLE utProductionOrders (
    ID INT NOT NULL,
    Artikelnummer VARCHAR(64) NULL,
    PRIMARY KEY (ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE utProductionOrders_Serialnumbers (
    PRO_ID INT NOT NULL,
    Seriennummer VARCHAR(64) NOT NULL,
    KEY ix_utProductionOrders_Serialnumbers_Seriennummer (Seriennummer),
    KEY ix_utProductionOrders_Serialnumbers_PRO_ID (PRO_ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
