; The Windows installer: per user, no administrator rights, into the user's own program folder,
; with Start-menu entries for the program and its uninstaller, and the icon.
; makensis -DVERSION=x.y.z -DEXE=path\to\quillet.exe -DICON=quillet.ico -DOUT=setup.exe quillet.nsi
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"

Name "Quillet"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\Quillet"
InstallDirRegKey HKCU "Software\Quillet" "InstallDir"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "Quillet ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1041 "ProductName" "Quillet"
VIAddVersionKey /LANG=1041 "FileDescription" "Quillet ${VERSION} のインストーラー"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "LegalCopyright" "Copyright (C) the Quillet developers"


!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Quillet"
  SetOutPath "$INSTDIR"
  File "/oname=quillet.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Quillet.lnk" "$INSTDIR\quillet.exe" "" "$INSTDIR\quillet.exe" 0
  CreateShortCut "$SMPROGRAMS\Uninstall Quillet.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\Quillet" "InstallDir" "$INSTDIR"
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Quillet.lnk"
  Delete "$SMPROGRAMS\Uninstall Quillet.lnk"
  Delete "$INSTDIR\quillet.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "Software\Quillet"
SectionEnd
