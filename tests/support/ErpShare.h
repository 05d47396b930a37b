#pragma once
// The ERP file server's share "Sage", served from a folder of the test, as the
// program reaches it on each platform: on Linux the folder is the share's
// mount point (Erp/ShareMountPoint); on Windows the program writes to
// \\<Erp/FileServer>\Sage, a server name of the test's own that Wine's UNC
// folder links to the folder.

#include <QSettings>
#include <QString>

// Writes the settings that make `folder` the share into `ini`; an empty
// `folder` sets no share at all.
void UseErpShare(QSettings& ini, const QString& folder);

// The setting a message names when no share is set.
QString ErpShareSetting();

// How the program names the file at `relative` ("SNC/DAT/…") on the share
// served from `folder`.
QString ErpSharePath(const QString& folder, const QString& relative);
