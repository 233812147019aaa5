; The lavron3 installer for Windows (NSIS). scripts/windows-package.sh runs
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder with the programs> -DOUTFILE=<setup.exe>
; Installs into Program Files with a Start-menu entry and an uninstaller.
; Uninstalling removes what was installed and nothing else: the per-user
; data (%LOCALAPPDATA%\lavron3, the object database and the exchange log) stays.

Unicode true
Target amd64-unicode   ; a 64-bit installer for the 64-bit programs
!include "MUI2.nsh"

!ifndef VERSION
  !error "VERSION is not defined"
!endif

Name "lavron3 ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\lavron3"
InstallDirRegKey HKLM "Software\lavron3" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\lavron3"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

Section "lavron3"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}/*.exe"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\lavron3"
  CreateShortcut "$SMPROGRAMS\lavron3\lavron3.lnk" "$INSTDIR\lavron3.exe"
  CreateShortcut "$SMPROGRAMS\lavron3\Uninstall lavron3.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "Software\lavron3" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "lavron3 (LAVRON-3 panel programmer)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "lavron3"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lavron3.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\lavron3\lavron3.lnk"
  Delete "$SMPROGRAMS\lavron3\Uninstall lavron3.lnk"
  RMDir "$SMPROGRAMS\lavron3"

  Delete "$INSTDIR\lavron3.exe"
  Delete "$INSTDIR\lavron3-cli.exe"
  Delete "$INSTDIR\lavron3-report.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: a database or a log that was written here stays, and so does
  ; the folder that holds it.
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\lavron3"
SectionEnd
