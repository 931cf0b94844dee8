; The Windows installer: a per-user install of the release folder, without administrator
; rights, with Japanese texts. scripts/build-windows.sh runs makensis with
;   -DVERSION=1.0.0 -DSTAGE=<release folder> -DLISTS=<folder of files.nsh and unfiles.nsh>
;   -DICON=<app_icon.ico> -DOUTFILE=<Kirimo-1.0.0-setup.exe>
; files.nsh installs exactly the files of the zip; unfiles.nsh removes exactly those again, so
; that the uninstaller never deletes anything it did not put there (the settings under
; HKCU\Software\Kirimo and the user's videos stay).

Unicode true
; A 64-bit stub: Kirimo is a 64-bit program, and the 32-bit one cannot run on a 64-bit-only
; Wine.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kirimo"
!define OPEN_WITH_KEY "Software\Classes\Applications\Kirimo.exe"
!define SENDTO_NAME "Kirimo で圧縮"

Name "Kirimo"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kirimo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Kirimo ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Kirimo"
VIAddVersionKey /LANG=0 "FileDescription" "Kirimo ${VERSION} のセットアップ"
VIAddVersionKey /LANG=0 "CompanyName" "Kirimo Project"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright © 2026 Kirimo Project"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kirimo.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Section "Kirimo 本体" SectionProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    !include "${LISTS}\files.nsh"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\Kirimo.lnk" "$INSTDIR\Kirimo.exe"
    ; 「送る」 hands the chosen videos to Kirimo as arguments.
    CreateShortcut "$SENDTO\${SENDTO_NAME}.lnk" "$INSTDIR\Kirimo.exe"
    ; Offered in 「プログラムから開く」 under its own name.
    WriteRegStr HKCU "${OPEN_WITH_KEY}" "FriendlyAppName" "Kirimo"
    WriteRegStr HKCU "${OPEN_WITH_KEY}\shell\open\command" "" '"$INSTDIR\Kirimo.exe" "%1"'

    ; The user's 「アプリと機能」.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kirimo"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kirimo Project"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kirimo.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "デスクトップにショートカットを作る" SectionDesktop
    CreateShortcut "$DESKTOP\Kirimo.lnk" "$INSTDIR\Kirimo.exe"
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\Kirimo.lnk"
    Delete "$SENDTO\${SENDTO_NAME}.lnk"
    Delete "$DESKTOP\Kirimo.lnk"
    DeleteRegKey HKCU "${OPEN_WITH_KEY}"
    !include "${LISTS}\unfiles.nsh"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: whatever the user put there stays.
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
