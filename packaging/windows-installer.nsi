; The Windows program's installer, for one user and without administrator
; rights (makensis from Debian's nsis package). Made by cmake/windows-installer.cmake,
; which defines:
;   VERSION       the program's version ("1.0.0")
;   OUTPUT        the installer's file
;   DEPLOY        the gathered program (windows_deploy), its licence texts among it
;   FILES         an include file of the gathered files: the macros
;                 InstallFiles and RemoveFiles
;   ICON          the program's icon (.ico)
;   SIZE_KB       the installed files' size in KiB
; A 64-bit installer for the 64-bit program (Windows 10 and 11 x64).
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Veltrin Firmware Upgrade Tool"
!define COMPANY "Veltrin"
!define PROGRAM "veltrin-upgrade.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VeltrinFirmwareUpgradeTool"
; The one-window lock of a running copy, which holds it open while it runs.
!define RUNNING_LOCK "$LOCALAPPDATA\veltrin-upgrade\veltrin-upgrade.lock"

Name "${PRODUCT}"
OutFile "${OUTPUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COMPANY}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_PARAMETERS "-l"
!define MUI_FINISHPAGE_TEXT "$(DriverText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The pages speak the desktop's language, English where it has none of these.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Japanese"

LangString RunningText ${LANG_ENGLISH} "The ${PRODUCT} is running. Close its window, then click Retry. If it is writing firmware to a unit, let it finish first."
LangString RunningText ${LANG_GERMAN} "Das ${PRODUCT} läuft. Schließen Sie sein Fenster und klicken Sie dann auf Wiederholen. Schreibt es gerade Firmware auf ein Gerät, lassen Sie es erst fertig werden."
LangString RunningText ${LANG_FRENCH} "${PRODUCT} est ouvert. Fermez sa fenêtre, puis cliquez sur Réessayer. S'il écrit un firmware sur un flash, laissez-le d'abord terminer."
LangString RunningText ${LANG_SPANISH} "${PRODUCT} está abierto. Cierre su ventana y pulse Reintentar. Si está escribiendo firmware en un flash, deje que termine antes."
LangString RunningText ${LANG_JAPANESE} "${PRODUCT} が実行中です。ウィンドウを閉じてから［再試行］をクリックしてください。ファームウェアを書き込み中の場合は、終わるまでお待ちください。"
LangString DriverText ${LANG_ENGLISH} "The tool talks to the M50 in boot-loader mode through the WinUSB driver, which Windows chooses by itself on most computers. To check: plug the unit in, in boot-loader mode, and open Device Manager: it shows as $\"STM32 BOOTLOADER$\" under $\"Universal Serial Bus devices$\". Where it shows elsewhere or with a warning sign, right-click it, choose $\"Update driver$\", $\"Browse my computer for drivers$\", $\"Let me pick from a list$\", $\"Universal Serial Bus devices$\", $\"WinUSB Device$\"."
LangString DriverText ${LANG_GERMAN} "Das Programm spricht mit dem M50 im Bootloader-Modus über den WinUSB-Treiber, den Windows auf den meisten Computern selbst wählt. Zum Prüfen: Gerät im Bootloader-Modus anschließen und den Geräte-Manager öffnen; es erscheint als $\"STM32 BOOTLOADER$\" unter $\"USB-Geräte$\". Erscheint es anderswo oder mit Warnzeichen: Rechtsklick, $\"Treiber aktualisieren$\", $\"Auf dem Computer nach Treibern suchen$\", $\"Aus einer Liste ... auswählen$\", $\"USB-Geräte$\", $\"WinUSB-Gerät$\"."
LangString DriverText ${LANG_FRENCH} "L'outil parle au M50 en mode bootloader par le pilote WinUSB, que Windows choisit lui-même sur la plupart des ordinateurs. Pour vérifier : branchez le flash en mode bootloader et ouvrez le Gestionnaire de périphériques ; il apparaît comme $\"STM32 BOOTLOADER$\" sous $\"Périphériques USB$\". S'il apparaît ailleurs ou avec un signe d'avertissement : clic droit, $\"Mettre à jour le pilote$\", $\"Parcourir mon poste de travail$\", $\"Choisir parmi une liste$\", $\"Périphériques USB$\", $\"Périphérique WinUSB$\"."
LangString DriverText ${LANG_SPANISH} "La herramienta habla con el M50 en modo bootloader mediante el controlador WinUSB, que Windows elige por sí mismo en la mayoría de los equipos. Para comprobarlo: conecte el flash en modo bootloader y abra el Administrador de dispositivos; aparece como $\"STM32 BOOTLOADER$\" en $\"Dispositivos bus serie universal$\". Si aparece en otro lugar o con una advertencia: clic derecho, $\"Actualizar controlador$\", $\"Buscar controladores en mi equipo$\", $\"Elegir en una lista$\", $\"Dispositivos bus serie universal$\", $\"Dispositivo WinUSB$\"."
LangString DriverText ${LANG_JAPANESE} "このツールは、ブートローダーモードの M50 と WinUSB ドライバーで通信します。多くのコンピューターでは Windows が自動で選びます。確認するには、ブートローダーモードで本体を接続し、デバイス マネージャーを開きます。$\"ユニバーサル シリアル バス デバイス$\" の下に $\"STM32 BOOTLOADER$\" と表示されます。別の場所や警告マーク付きで表示される場合は、右クリックして $\"ドライバーの更新$\"、$\"コンピューターを参照$\"、$\"一覧から選択$\"、$\"ユニバーサル シリアル バス デバイス$\"、$\"WinUSB デバイス$\" を選びます。"

!include "${FILES}"

; Waits, never ends it, while a copy of the program runs (a running copy
; holds its lock file open): the user closes it and retries, or gives up.
; A silent run gives up with exit code 2.
!macro WaitUntilNotRunning
  ${Do}
    ClearErrors
    ${IfNot} ${FileExists} "${RUNNING_LOCK}"
      ${Break}
    ${EndIf}
    FileOpen $0 "${RUNNING_LOCK}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RunningText)" IDRETRY retry_when_closed
    Quit
    retry_when_closed:
  ${Loop}
!macroend

Section "Install"
  SetShellVarContext current
  !insertmacro WaitUntilNotRunning
  ; What an earlier version installed is replaced by this one's files.
  !insertmacro RemoveFiles
  !insertmacro InstallFiles
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "-l" "$INSTDIR\${PROGRAM}" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The user's kept logs and history (%LOCALAPPDATA%\veltrin-upgrade) stay.
Section "Uninstall"
  SetShellVarContext current
  !insertmacro WaitUntilNotRunning
  !insertmacro RemoveFiles
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
