-- Test-log database (data source TestLogNew, database testlog): the plant's
-- tables as the program uses them, nothing of the program's own. Loading it
-- into a database that has them already changes nothing (every table is
-- created only where it is missing): mariadb testlog < testlog.sql
-- The program's own objects come from upgrade-testlog.sql (scripts/upgrade-db).
--
-- Serial numbers, production codes and box numbers compare case-sensitively
-- (utf8mb4_bin): the program checks their format character for character, so
-- "test" and "TEST" must not find each other's device. Like every MariaDB
-- PAD SPACE collation, trailing blanks are still ignored in comparisons.
-- Every CreationDate has microseconds: a serial number recorded again a moment
-- later must be the newer one ("latest record wins").

CREATE TABLE IF NOT EXISTS box (
    BoxID INT NOT NULL AUTO_INCREMENT,
    BoxSNr VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
    PRIMARY KEY (BoxID),
    KEY ix_box_BoxSNr (BoxSNr)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS box_info (
    Box_ID INT NOT NULL,
    BoxType_ID INT NULL,
    Artikelnummer VARCHAR(64) NULL,
    KEY ix_box_info_Box_ID (Box_ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS device (
    ID INT NOT NULL AUTO_INCREMENT,
    ValidFlag INT NULL,
    CreationDate DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
    PRIMARY KEY (ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One box per device is the program's rule; the unique key that makes the
-- database hold it too comes with the upgrade.
CREATE TABLE IF NOT EXISTS device_box (
    BoxID INT NOT NULL,
    DevID INT NOT NULL,
    KEY ix_device_box_DevID (DevID),
    KEY ix_device_box_BoxID (BoxID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS device_serialnumber (
    DeviceID INT NOT NULL,
    SerialNumber VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
    CreationDate DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
    -- Both cover their lookups: device by serial number (newest first), and
    -- the newest serial number of each device in a box.
    KEY ix_device_serialnumber_SerialNumber (SerialNumber, CreationDate, DeviceID),
    KEY ix_device_serialnumber_DeviceID (DeviceID, CreationDate, SerialNumber)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS device_productioncode (
    DeviceID INT NOT NULL,
    ProductionCode VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
    CreationDate DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
    KEY ix_device_productioncode_ProductionCode (ProductionCode, CreationDate),
    KEY ix_device_productioncode_DeviceID (DeviceID, CreationDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS device_productionordernumber (
    DeviceID INT NOT NULL,
    ProductionOrderNumber VARCHAR(64) NOT NULL,
    CreationDate DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
    KEY ix_device_productionordernumber_DeviceID (DeviceID, CreationDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS device_productcode (
    DevID INT NOT NULL,
    ProductCode VARCHAR(64) NULL,
    Suffix INT NULL DEFAULT 0,
    CreationDate DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
    KEY ix_device_productcode_DevID (DevID, CreationDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS device_assembly (
    ID INT NOT NULL AUTO_INCREMENT,
    AssemblyNum INT NULL,
    Device_Assembly INT NULL,
    AssemblyType VARCHAR(16) NULL,
    MasterProdOrder INT NULL,
    OKFlag INT NOT NULL DEFAULT 0,
    PRIMARY KEY (ID),
    KEY ix_device_assembly_AssemblyNum (AssemblyNum, AssemblyType),
    KEY ix_device_assembly_Device_Assembly (Device_Assembly, AssemblyType)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS testpass (
    ID INT NOT NULL AUTO_INCREMENT,
    DeviceID INT NOT NULL,
    CreationDate DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
    PRIMARY KEY (ID),
    KEY ix_testpass_DeviceID (DeviceID, CreationDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS testitem (
    TestPassID INT NOT NULL,
    PassFailFlag INT NOT NULL,
    KEY ix_testitem_TestPassID (TestPassID, PassFailFlag)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS productionorder_khk (
    ProductionOrderNumber VARCHAR(64) NOT NULL,
    ProductCode VARCHAR(64) NULL,
    Name VARCHAR(255) NULL,
    KEY ix_productionorder_khk_ProductionOrderNumber (ProductionOrderNumber),
    KEY ix_productionorder_khk_ProductCode (ProductCode)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS productioncode_count_khk (
    BillOfMaterials VARCHAR(64) NOT NULL,
    Variation INT NOT NULL DEFAULT 0,
    TestRequired INT NOT NULL DEFAULT 0,
    SerialNumberCount SMALLINT NOT NULL DEFAULT 1,
    ProductionCodeCount SMALLINT NOT NULL DEFAULT 1,
    KEY ix_productioncode_count_khk_BillOfMaterials (BillOfMaterials, Variation)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
