; The Windows installer of Pellix, built by scripts/windows:
;   makensis -DVERSION=x.y.z -DBUILD=<build-windows> -DOUTFILE=<setup.exe> windows.nsi
; Installs for the current user into %LOCALAPPDATA%\Programs\Pellix: the
; self-update writes Pellix.exe.upd and Pellix.old beside Pellix.exe with the
; worker's own rights, which a folder below Program Files does not give.
; Runs silently with /S; the uninstaller takes /S as well.

; A 64-bit installer for the 64-bit program (and for a Wine without 32-bit support).
Target amd64-unicode
!include "MUI2.nsh"

Name "Pellix ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Pellix"
InstallDirRegKey HKCU "Software\Pellix" "InstallDir"
SetCompressor /SOLID lzma
BrandingText "Pellix ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellix"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

Section "Pellix"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !include "${BUILD}/install-files.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Pellix.lnk" "$INSTDIR\Pellix.exe"

  WriteRegStr HKCU "Software\Pellix" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Pellix"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Quadrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Pellix.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !include "${BUILD}/uninstall-files.nsh"
  ; What the self-update leaves beside the program.
  Delete "$INSTDIR\Pellix.old"
  Delete "$INSTDIR\Pellix.exe.upd"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Pellix.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Pellix"
  ; The settings file (%LOCALAPPDATA%\Pellix) stays: it is the installation's, not the program's.
SectionEnd
