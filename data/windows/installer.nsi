; install.exe, the Windows installer. scripts/package-windows.sh builds it
; with makensis from a staged copy of the program, passing:
;   BUILD_NSH   the build's build.nsh (the version, names and icon, from CMake)
;   PROGRAM     the program's file name, which the Start menu starts
;   FILES_NSH   the File commands of every staged file
;   UNFILES_NSH the Delete and RMDir commands that take exactly those away
;   OUTFILE     where install.exe goes
; Per machine (Program Files, for every user) when run by an administrator,
; per user (%LOCALAPPDATA%\Programs) otherwise or with /CurrentUser; /S is
; silent, /D=FOLDER (last) picks the folder. The user's radio.cfg, fav.txt
; and history.txt live in %APPDATA% and the settings in HKCU: neither the
; installer nor the uninstaller touches them.
Unicode true
Target amd64-unicode
!include "${BUILD_NSH}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
; The program keeps its user's files in %APPDATA% while this file stands
; beside it (files/app_paths.h, kInstalledMarker).
!define MARKER "installed.txt"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"

Name "${PRODUCT_NAME}"
Caption "${PRODUCT_NAME} Setup"
BrandingText "${PRODUCT_NAME} (version ${VERSION})"
OutFile "${OUTFILE}"
; An administrator is asked to elevate and installs for the machine; anyone
; else installs for themselves without being asked.
RequestExecutionLevel highest
ManifestDPIAware true
SetCompressor /SOLID lzma

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION4}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION4}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT_NAME} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${COPYRIGHT_YEAR} ${PUBLISHER}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "install.exe"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT_NAME}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram

; The folder, the progress, the end (with "Start"); the uninstaller asks
; once and shows its progress.
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var Scope ; "machine" or "user"

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CurrentUser" $1
  ${If} ${Errors}
    UserInfo::GetAccountType
    Pop $1
  ${Else}
    StrCpy $1 "User"
  ${EndIf}
  ; SHCTX, $SMPROGRAMS and the default folder follow the scope.
  ${If} $1 == "Admin"
    StrCpy $Scope "machine"
    SetShellVarContext all
    StrCpy $2 "$PROGRAMFILES64\${PRODUCT_NAME}"
  ${Else}
    StrCpy $Scope "user"
    SetShellVarContext current
    StrCpy $2 "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
  ${EndIf}
  ; No /D=: where this scope's copy is already (an update), else the default.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR $2
    ${EndIf}
  ${EndIf}
FunctionEnd

; The finish page's "Start": an elevated installer would start the player
; elevated too, its settings then in the administrator's registry; the
; desktop's explorer.exe starts it as the user who is logged on.
Function StartProgram
  ${If} $Scope == "machine"
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${PROGRAM}"'
  ${Else}
    Exec '"$INSTDIR\${PROGRAM}"'
  ${EndIf}
FunctionEnd

Section "Install"
  ; An earlier version's uninstaller takes away its own files first, so
  ; nothing of it lingers after this version's uninstall; it runs in place
  ; (_?=) and so is waited for.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  ${EndIf}
  !include "${FILES_NSH}"
  SetOutPath "$INSTDIR"
  FileOpen $0 "$INSTDIR\${MARKER}" w
  FileWrite $0 "Installed by the ${PRODUCT_NAME} installer. While this file stands beside$\r$\n"
  FileWrite $0 "the program, it keeps its stations, favorites and history in$\r$\n"
  FileWrite $0 "%APPDATA%\${PRODUCT_NAME}; without it, beside itself.$\r$\n"
  FileClose $0
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  ; The machine's copy when the machine's entry names this folder, else the
  ; user's: the scope decides which Start menu and which entry go.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !include "${UNFILES_NSH}"
  Delete "$INSTDIR\${MARKER}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else someone put there stays.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
