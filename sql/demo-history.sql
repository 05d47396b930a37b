-- The demo's booking history, loaded after demo.sql where the test-log
-- database has the history table (not on the plant's tables alone): a few
-- days of it, in step with the demo's boxes. Whatever the database noted
-- while demo.sql filled the boxes gives way to it. Station, user and program
-- version as the program writes them; NULL for the change made by hand, where
-- the database account tells who made it. sql/README.md tells what to scan.
-- Statements end with ';' at the end of a line (the test helper splits there).

USE testlog;

DELETE FROM box_history;
ALTER TABLE box_history AUTO_INCREMENT = 1;

INSERT INTO box_history (ID, CreationDate, Action, BoxID, DevID, SerialNumber, Station, OsUser, ProgramVersion, Way, DbUser) VALUES
    (1, TIMESTAMP'2024-03-06 09:15:00', 'gebucht', 5, 3015, '75878  100000001', 'PACK-01', 'mmeier', '2.1.0', 'Registrierung', 'testlog@pack-01'),
    (2, TIMESTAMP'2024-03-07 07:02:11', 'Kiste angelegt', 1, NULL, NULL, 'PACK-01', 'mmeier', '2.1.0', 'Neue Kiste', 'testlog@pack-01'),
    (3, TIMESTAMP'2024-03-07 07:03:40', 'gebucht', 1, 415, 'AB0001', 'PACK-01', 'mmeier', '2.1.0', 'Scan', 'testlog@pack-01'),
    (4, TIMESTAMP'2024-03-07 07:03:52', 'gebucht', 1, 416, 'AB0002', 'PACK-01', 'mmeier', '2.1.0', 'Scan', 'testlog@pack-01'),
    (5, TIMESTAMP'2024-03-07 07:40:05', 'Kiste angelegt', 3, NULL, NULL, 'PACK-01', 'mmeier', '2.1.0', 'Neue Kiste', 'testlog@pack-01'),
    (6, TIMESTAMP'2024-03-07 07:41:17', 'gebucht', 3, 3102, 'DE0002', 'PACK-01', 'mmeier', '2.1.0', 'Scan', 'testlog@pack-01'),
    (7, TIMESTAMP'2024-03-07 08:10:30', 'Kiste angelegt', 6, NULL, NULL, 'PACK-02', 'kschulz', '2.1.0', 'Neue Kiste', 'testlog@pack-02'),
    (8, TIMESTAMP'2024-03-07 08:12:02', 'gebucht', 6, 508, 'AB0094', 'PACK-02', 'kschulz', '2.1.0', 'Von - Bis', 'testlog@pack-02'),
    (9, TIMESTAMP'2024-03-07 08:12:02', 'gebucht', 6, 509, 'AB0095', 'PACK-02', 'kschulz', '2.1.0', 'Von - Bis', 'testlog@pack-02'),
    (10, TIMESTAMP'2024-03-07 08:12:03', 'gebucht', 6, 510, 'AB0096', 'PACK-02', 'kschulz', '2.1.0', 'Von - Bis', 'testlog@pack-02'),
    (11, TIMESTAMP'2024-03-07 08:12:03', 'gebucht', 6, 511, 'AB0097', 'PACK-02', 'kschulz', '2.1.0', 'Von - Bis', 'testlog@pack-02'),
    (12, TIMESTAMP'2024-03-07 08:20:44', 'gebucht', 6, 608, 'AB0194', 'PACK-02', 'kschulz', '2.1.0', 'Scan', 'testlog@pack-02'),
    (13, TIMESTAMP'2024-03-07 08:25:09', 'entfernt', 6, 608, 'AB0194', 'PACK-02', 'kschulz', '2.1.0', 'Eintrag Löschen', 'testlog@pack-02'),
    (14, TIMESTAMP'2024-03-07 08:26:15', 'Kiste angelegt', 7, NULL, NULL, 'PACK-02', 'kschulz', '2.1.0', 'Neue Kiste', 'testlog@pack-02'),
    (15, TIMESTAMP'2024-03-07 08:26:31', 'gebucht', 7, 608, 'AB0194', 'PACK-02', 'kschulz', '2.1.0', 'Scan', 'testlog@pack-02'),
    (16, TIMESTAMP'2024-03-07 09:05:48', 'gebucht', 2, 614, 'AB0200', 'PACK-01', 'mmeier', '2.1.0', 'Scan', 'testlog@pack-01'),
    (17, TIMESTAMP'2024-03-07 09:31:20', 'entfernt', 2, 614, 'AB0200', 'VERSAND-1', 'jbauer', '2.1.0', 'Eintrag Löschen', 'testlog@versand-1'),
    (18, TIMESTAMP'2024-03-08 14:47:03', 'entfernt', 3, 3102, 'DE0002', NULL, NULL, NULL, 'außerhalb Pellix', 'admin@10.1.4.20'),
    (19, TIMESTAMP'2024-03-08 14:52:36', 'gebucht', 4, 3102, 'DE0002', 'PACK-01', 'mmeier', '2.1.0', 'Scan', 'testlog@pack-01'),
    (20, TIMESTAMP'2024-03-08 15:10:12', 'gebucht', 6, 512, 'AB0098', 'PACK-02', 'kschulz', '2.1.0', 'Scan', 'testlog@pack-02');
