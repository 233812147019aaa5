; The installer of the LAVRON-3 programmer for Windows (NSIS). scripts/windows-package.sh runs
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder with the programs> -DOUTFILE=<setup.exe>
; Russian throughout (the program speaks Russian only): installs into
; Program Files with a Start-menu entry and an "Apps" entry named
; "Программатор ЛАВРОН-3"; its finish page can start the program (as the
; user, not elevated) and open README.txt. Uninstalling removes what was
; installed and nothing else, and says so: the per-user data
; (%LOCALAPPDATA%\lavron3: the object database, its journal, the exchange
; log) stays. The file is UTF-8 with a byte order mark.

Unicode true
Target amd64-unicode   ; a 64-bit installer for the 64-bit programs
!include "MUI2.nsh"

!ifndef VERSION
  !error "VERSION is not defined"
!endif

!define PRODUCT "Программатор ЛАВРОН-3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\lavron3"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}" "${PRODUCT}"
Caption "${PRODUCT} ${VERSION}: установка"
UninstallCaption "${PRODUCT} ${VERSION}: удаление"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\lavron3"
InstallDirRegKey HKLM "Software\lavron3" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

; The installer's own version information (Explorer > Properties > Details).
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка: ${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "CompanyName" "Разработчики lavron3"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© 2026 разработчики lavron3"

; The program's own icon (the script's folder is makensis's working one).
!define MUI_ICON "lavron3.ico"
!define MUI_UNICON "lavron3.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The finish page: start the program now, read the README.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Запустить ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgrammer
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Открыть README.txt (командная строка, отчёт, журнал)"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION OpenReadme
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} будет удалён с компьютера. База объектов (VavoVedi3_F.dat), её журнал (VavoVedi3_F.journal) и протокол обмена (Protocol.lst) в папке %LOCALAPPDATA%\lavron3 сохраняются: после повторной установки программа найдёт их. Удалить их можно вручную."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; The installer runs elevated; the program started from the finish page
; must not (it would then keep its database in Program Files, which an
; administrator can write): Explorer starts it as the signed-in user.
Function StartProgrammer
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\lavron3.exe"'
FunctionEnd

Function OpenReadme
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\README.txt"'
FunctionEnd

Section "${PRODUCT}"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}/*.exe"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; One entry in the Start menu, named as the program is. The folder and
  ; shortcuts of earlier installers go.
  Delete "$SMPROGRAMS\lavron3\lavron3.lnk"
  Delete "$SMPROGRAMS\lavron3\Uninstall lavron3.lnk"
  RMDir "$SMPROGRAMS\lavron3"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\lavron3.exe" "" "$INSTDIR\lavron3.exe" 0 SW_SHOWNORMAL "" \
    "Конфигурационный программатор охранной панели ЛАВРОН-3"

  WriteRegStr HKLM "Software\lavron3" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Разработчики lavron3"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Comments" "При удалении база объектов и журнал в %LOCALAPPDATA%\lavron3 сохраняются."
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lavron3.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" 40000   ; KiB
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "${SHORTCUT}"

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
  ; (%LOCALAPPDATA% of the user: $LOCALAPPDATA would be that of all users here.)
  DetailPrint "База объектов и журнал сохранены в папке %LOCALAPPDATA%\lavron3."
SectionEnd
