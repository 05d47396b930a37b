-- Demo data for both databases (testlog and sagecl_quadrel), loaded into empty
-- tables by scripts/dbserver and by the tests' reset. Deterministic: the same
-- rows, keys and times on every load. sql/README.md lists what to scan.
-- Statements end with ';' at the end of a line (the test helper splits there).

USE testlog;

SET @base = TIMESTAMP'2024-03-04 07:00:00';

-- Current serial number of every demo device, by device key.
CREATE TEMPORARY TABLE demo_dev (
    ID INT NOT NULL PRIMARY KEY,
    SerialNumber VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL
);

-- 1..300: six digits 100001..100300 (range entry, decimal)
INSERT INTO demo_dev SELECT seq, CONCAT(100000 + seq) FROM seq_1_to_300;
-- 301..350: 130000001..130000050 (range entry, nine digits)
INSERT INTO demo_dev SELECT 300 + seq, CONCAT(130000000 + seq) FROM seq_1_to_50;
-- 351..414: 0050C4A00000..0050C4A0003F (range entry, hexadecimal)
INSERT INTO demo_dev SELECT 350 + seq, CONCAT('0050C4A', LPAD(HEX(seq - 1), 5, '0')) FROM seq_1_to_64;
-- 415..2414: AB0001..AB2000 (two hex characters and four digits)
INSERT INTO demo_dev SELECT 414 + seq, CONCAT('AB', LPAD(seq, 4, '0')) FROM seq_1_to_2000;
-- 2415..2514: S1A2B3C01..S1A2B3C64 ("S" and eight hex digits)
INSERT INTO demo_dev SELECT 2414 + seq, CONCAT('S', HEX(0x1A2B3C00 + seq)) FROM seq_1_to_100;
-- 2515..2614: G0000001..G0000100 ("G" and seven characters)
INSERT INTO demo_dev SELECT 2514 + seq, CONCAT('G', LPAD(seq, 7, '0')) FROM seq_1_to_100;
-- 2615..2714: S100000001..S100000100 ("S" and nine digits)
INSERT INTO demo_dev SELECT 2614 + seq, CONCAT('S', 100000000 + seq) FROM seq_1_to_100;
-- 2715..2814: 5C1400000001..5C1400000064 ("5C14" and eight characters)
INSERT INTO demo_dev SELECT 2714 + seq, CONCAT('5C14', LPAD(HEX(seq), 8, '0')) FROM seq_1_to_100;
-- 2815..2914: 0A3C5E000001..0A3C5E000100 ("0A3C5E" and six characters)
INSERT INTO demo_dev SELECT 2814 + seq, CONCAT('0A3C5E', LPAD(seq, 6, '0')) FROM seq_1_to_100;
-- 2915..3014: X00001..X00100 (any character and five digits)
INSERT INTO demo_dev SELECT 2914 + seq, CONCAT('X', LPAD(seq, 5, '0')) FROM seq_1_to_100;
-- 3015..3064: "75878  100000001".."75878  100000050" (registered devices of that form)
INSERT INTO demo_dev SELECT 3014 + seq, CONCAT('75878  ', 100000000 + seq) FROM seq_1_to_50;
-- Single devices with something to show.
INSERT INTO demo_dev VALUES
    (3101, 'test'),
    (3102, 'DE0002'),
    (3103, 'DE0004'),
    (3104, 'DF0001'),
    (3105, 'DF0001'),
    (3106, 'S00abcdef'),
    (3107, 'a12345');
-- 3121..3130: 200001..200010 without 200004 (a range with a gap)
INSERT INTO demo_dev SELECT 3120 + seq, CONCAT(200000 + seq) FROM seq_1_to_10 WHERE seq <> 4;

-- Devices, one minute apart; order k = CEIL(ID / 100), article a = (k - 1) MOD 5 + 1.
INSERT INTO device (ID, ValidFlag, CreationDate)
    SELECT ID, 1, @base + INTERVAL ID MINUTE FROM demo_dev ORDER BY ID;

INSERT INTO device_serialnumber (DeviceID, SerialNumber, CreationDate)
    SELECT ID, SerialNumber, @base + INTERVAL ID MINUTE FROM demo_dev ORDER BY ID;
-- Former serial numbers: the devices carry the newer ones above.
INSERT INTO device_serialnumber (DeviceID, SerialNumber, CreationDate) VALUES
    (3102, 'DE0001', TIMESTAMP'2024-01-10 09:15:00'),
    (3103, 'DE0003', TIMESTAMP'2024-01-10 09:16:00');

INSERT INTO device_productioncode (DeviceID, ProductionCode, CreationDate)
    SELECT ID, CONCAT('P', 1000000 + ID), @base + INTERVAL ID MINUTE FROM demo_dev ORDER BY ID;
-- Article 300-4713 carries two production codes.
INSERT INTO device_productioncode (DeviceID, ProductionCode, CreationDate)
    SELECT ID, CONCAT('P', 2000000 + ID), @base + INTERVAL ID MINUTE + INTERVAL 1 SECOND
    FROM demo_dev WHERE (CEIL(ID / 100) - 1) MOD 5 + 1 = 3 ORDER BY ID;
-- One production code given to two devices: the newer record (3106) wins.
INSERT INTO device_productioncode (DeviceID, ProductionCode, CreationDate) VALUES
    (3103, 'P5000001', TIMESTAMP'2024-01-10 09:16:00'),
    (3106, 'P5000001', TIMESTAMP'2024-02-10 09:16:00');

INSERT INTO device_productionordernumber (DeviceID, ProductionOrderNumber, CreationDate)
    SELECT ID, CONCAT('FA-24-', LPAD(CEIL(ID / 100), 4, '0')), @base + INTERVAL ID MINUTE
    FROM demo_dev ORDER BY ID;
-- Device 415 (AB0001) was moved to a second order later.
INSERT INTO device_productionordernumber (DeviceID, ProductionOrderNumber, CreationDate) VALUES
    (415, 'FA-24-0033', TIMESTAMP'2024-04-01 10:00:00');

INSERT INTO device_productcode (DevID, ProductCode, Suffix, CreationDate)
    SELECT ID,
           ELT((CEIL(ID / 100) - 1) MOD 5 + 1, '100-4711', '200-4712', '300-4713', '400-4714', '500-4715'),
           IF((CEIL(ID / 100) - 1) MOD 5 + 1 = 5, 1, 0),
           @base + INTERVAL ID MINUTE
    FROM demo_dev ORDER BY ID;

INSERT INTO productionorder_khk (ProductionOrderNumber, ProductCode, Name)
    SELECT CONCAT('FA-24-', LPAD(seq, 4, '0')),
           ELT((seq - 1) MOD 5 + 1, '100-4711', '200-4712', '300-4713', '400-4714', '500-4715'),
           ELT((seq - 1) MOD 5 + 1, 'Steuergerät SG-100', 'Sensormodul SM-200', 'Funkmodul FM-300',
               'Netzteil NT-400', 'Bedienteil BT-500')
    FROM seq_1_to_33;

-- Per article two variations; the higher one decides (test required for 100 and 300).
INSERT INTO productioncode_count_khk
    (BillOfMaterials, Variation, TestRequired, SerialNumberCount, ProductionCodeCount)
    SELECT ELT(a.seq, '100-4711', '200-4712', '300-4713', '400-4714', '500-4715'),
           v.seq,
           IF(v.seq = 2 AND a.seq IN (1, 3), -1, 0),
           1,
           IF(a.seq = 3, 2, 1)
    FROM seq_1_to_5 a JOIN seq_1_to_2 v ORDER BY a.seq, v.seq;

-- Test passes: every device but each 25th has one, 30 minutes after it was made.
-- Devices ending in 3 or 7 failed it (one item 0); those ending in 3 passed a
-- second run an hour later, so only those ending in 7 stay untested.
INSERT INTO testpass (DeviceID, CreationDate)
    SELECT ID, @base + INTERVAL ID MINUTE + INTERVAL 30 MINUTE
    FROM demo_dev WHERE ID MOD 25 <> 0 ORDER BY ID;
SET @first_runs_end = (SELECT MAX(ID) FROM testpass);
INSERT INTO testpass (DeviceID, CreationDate)
    SELECT ID, @base + INTERVAL ID MINUTE + INTERVAL 90 MINUTE
    FROM demo_dev WHERE ID MOD 25 <> 0 AND ID MOD 10 = 3 ORDER BY ID;
INSERT INTO testitem (TestPassID, PassFailFlag)
    SELECT tp.ID, IF(tp.ID <= @first_runs_end AND tp.DeviceID MOD 10 IN (3, 7) AND i.seq = 2, 0, -1)
    FROM testpass tp JOIN seq_1_to_3 i ORDER BY tp.ID, i.seq;

-- Boxes B0000000001..B0000000010; 8 to 10 are empty.
INSERT INTO box (BoxID, BoxSNr) SELECT seq, CONCAT('B', LPAD(seq, 10, '0')) FROM seq_1_to_10;
INSERT INTO box_info (Box_ID, BoxType_ID, Artikelnummer)
    SELECT seq, IF(seq <= 5, 1, 2),
           ELT((seq - 1) MOD 5 + 1, '100-4711', '200-4712', '300-4713', '400-4714', '500-4715')
    FROM seq_1_to_10;
INSERT INTO device_box (BoxID, DevID)
    SELECT CASE
               WHEN ID BETWEEN 415 AND 444 THEN 1
               WHEN ID BETWEEN 445 AND 475 THEN 2
               WHEN ID BETWEEN 476 AND 507 THEN 3
               WHEN ID BETWEEN 508 AND 607 THEN 6
               WHEN ID = 608 THEN 7
               WHEN ID BETWEEN 2415 AND 2424 OR ID BETWEEN 2515 AND 2524
                    OR ID BETWEEN 2615 AND 2624 OR ID = 3102 THEN 4
               ELSE 5
           END,
           ID
    FROM demo_dev
    WHERE ID BETWEEN 415 AND 608
       OR ID BETWEEN 2415 AND 2424 OR ID BETWEEN 2515 AND 2524 OR ID BETWEEN 2615 AND 2624
       OR ID BETWEEN 2715 AND 2724 OR ID BETWEEN 2815 AND 2824 OR ID BETWEEN 2915 AND 2924
       OR ID BETWEEN 3015 AND 3019 OR ID = 3102
    ORDER BY ID;

-- A small assembly tree: assembly 1 (device 609, AB0195) holds assemblies 2 and 3
-- (devices 610 and 611); master production order 7.
INSERT INTO device_assembly (ID, AssemblyNum, Device_Assembly, AssemblyType, MasterProdOrder, OKFlag) VALUES
    (1, 1, 609, 'A', 7, 1),
    (2, 2, 610, 'A', 7, 1),
    (3, 3, 611, 'A', 7, 0),
    (4, 1, 2, 'Z', NULL, 0),
    (5, 1, 3, 'Z', NULL, 0);

-- ERP copy: one ERP order per demo order, and every current serial number on it.
INSERT INTO sagecl_quadrel.utProductionOrders (ID, Artikelnummer)
    SELECT 5000 + seq,
           ELT((seq - 1) MOD 5 + 1, '100-4711', '200-4712', '300-4713', '400-4714', '500-4715')
    FROM seq_1_to_33;
INSERT INTO sagecl_quadrel.utProductionOrders_Serialnumbers (PRO_ID, Seriennummer)
    SELECT 5000 + CEIL(ID / 100), SerialNumber FROM demo_dev ORDER BY ID;

DROP TEMPORARY TABLE demo_dev;
