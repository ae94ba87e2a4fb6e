<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>RorAro</name>
    <message>
        <source>Windows sockets initialization failed.</source>
        <comment>104</comment>
        <translation>Initialisierung der Sockets fehlgeschlagen.</translation>
    </message>
    <message>
        <source>&lt;HEAD&gt;&lt;TITLE&gt;400 Badly Formed Request&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;400 Badly Formed Request&lt;/H1&gt;
The request had bad syntax or was inherently impossible to be satisfied.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</source>
        <comment>140</comment>
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;400 Fehlerhafte Anfrage&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;400 Fehlerhafte Anfrage&lt;/H1&gt;
Die Anfrage hatte eine fehlerhafte Syntax oder war nicht erfüllbar.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</translation>
    </message>
    <message>
        <source>&lt;HEAD&gt;&lt;TITLE&gt;500 Unknown Server Error&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;500 Unknown Server Error&lt;/H1&gt;
Unknown server error.  Failure code: %d..&lt;BR&gt;
&lt;/BODY&gt;&#13;
</source>
        <comment>141</comment>
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;500 Unbekannter Serverfehler&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;500 Unbekannter Serverfehler&lt;/H1&gt;
Unbekannter Serverfehler.  Fehlercode: %d..&lt;BR&gt;
&lt;/BODY&gt;&#13;
</translation>
    </message>
    <message>
        <source>&lt;HEAD&gt;&lt;TITLE&gt;404 Not Found&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;404 Not Found&lt;/H1&gt;
The requested URL &lt;%s&gt; was not found on this server.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</source>
        <comment>142</comment>
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;404 Nicht gefunden&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;404 Nicht gefunden&lt;/H1&gt;
Die angeforderte Adresse &lt;%s&gt; wurde auf diesem Server nicht gefunden.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</translation>
    </message>
    <message>
        <source>&lt;HEAD&gt;&lt;TITLE&gt;405 Unknown Method&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;405 Unknown Method&lt;/H1&gt;
The requested method &lt;%s&gt; is not supported on this server.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</source>
        <comment>143</comment>
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;405 Unbekannte Methode&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;405 Unbekannte Methode&lt;/H1&gt;
Die angeforderte Methode &lt;%s&gt; wird von diesem Server nicht unterstützt.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</translation>
    </message>
    <message>
        <source>&lt;HEAD&gt;&lt;TITLE&gt;503 Server Capacity Reached&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;503 Server Capacity Reached&lt;/H1&gt;
Server capacity reached. Try again in a few seconds..&lt;BR&gt;
&lt;/BODY&gt;&#13;
</source>
        <comment>144</comment>
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;503 Serverkapazität erreicht&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;503 Serverkapazität erreicht&lt;/H1&gt;
Die Serverkapazität ist erreicht. Bitte in einigen Sekunden erneut versuchen..&lt;BR&gt;
&lt;/BODY&gt;&#13;
</translation>
    </message>
    <message>
        <source>Unauthorized</source>
        <comment>145</comment>
        <translation>Nicht autorisiert</translation>
    </message>
    <message>
        <source>&lt;HEAD&gt;&lt;TITLE&gt;403 Forbidden&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;403 Forbidden&lt;/H1&gt;
The request was refused.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</source>
        <comment>146</comment>
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;403 Verboten&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;403 Verboten&lt;/H1&gt;
Die Anfrage wurde abgewiesen.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</translation>
    </message>
    <message>
        <source>&lt;HEAD&gt;&lt;TITLE&gt;404 Not Found&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;404 Not Found&lt;/H1&gt;
The file &lt;%s&gt; was moved or changed since it was indexed. Index its folder again to open it.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</source>
        <comment>147</comment>
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;404 Nicht gefunden&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;404 Nicht gefunden&lt;/H1&gt;
Die Datei &lt;%s&gt; wurde seit der Indexierung verschoben oder geändert. Indexieren Sie ihren Ordner erneut, um sie zu öffnen.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</translation>
    </message>
    <message>
        <source>Cannot open template</source>
        <comment>191</comment>
        <translation>Vorlage kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Unable to allocate memory for listener socket!</source>
        <comment>192</comment>
        <translation>Kein Speicher für den Listener-Socket!</translation>
    </message>
    <message>
        <source>Listener socket Create failed: %s
</source>
        <comment>194</comment>
        <translation>Erstellen des Listener-Sockets fehlgeschlagen: %s
</translation>
    </message>
    <message>
        <source>Given TCP port is already used.</source>
        <comment>202</comment>
        <translation>Der angegebene TCP-Port wird bereits verwendet.</translation>
    </message>
    <message>
        <source>RorAro</source>
        <comment>57344</comment>
        <translation>RorAro</translation>
    </message>
    <message>
        <source>Server Configuration</source>
        <comment>160</comment>
        <translation>Serverkonfiguration</translation>
    </message>
    <message>
        <source>HTML Files|*.htm*;|Template Files|*.hts;|All Files|*.*||</source>
        <comment>161</comment>
        <translation>HTML-Dateien|*.htm*;|Vorlagen|*.hts;|Alle Dateien|*.*||</translation>
    </message>
    <message>
        <source>Service port has changed.
Server restart is required.</source>
        <comment>190</comment>
        <translation>Der Dienstport wurde geändert.
Der Server muss neu gestartet werden.</translation>
    </message>
    <message>
        <source>Ready</source>
        <comment>57345</comment>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Configure server properties
Configuration</source>
        <comment>32774</comment>
        <translation>Servereigenschaften konfigurieren
Konfiguration</translation>
    </message>
    <message>
        <source>Clear status window
Clear</source>
        <comment>32775</comment>
        <translation>Statusfenster leeren
Leeren</translation>
    </message>
    <message>
        <source>Open the hidden application window
Open</source>
        <comment>32779</comment>
        <translation>Das verborgene Anwendungsfenster anzeigen
Anzeigen</translation>
    </message>
    <message>
        <source>Open the start page in the browser
Open Browser</source>
        <comment>32780</comment>
        <translation>Die Startseite im Browser öffnen
Browser öffnen</translation>
    </message>
    <message>
        <source>Choose the language of the user interface
Language</source>
        <comment>32781</comment>
        <translation>Die Sprache der Benutzeroberfläche wählen
Sprache</translation>
    </message>
    <message>
        <source>Display program information
About</source>
        <comment>57664</comment>
        <translation>Programminformationen anzeigen
Info</translation>
    </message>
    <message>
        <source>Quit the application
Exit</source>
        <comment>57665</comment>
        <translation>Die Anwendung beenden
Beenden</translation>
    </message>
    <message>
        <source>Show or hide the toolbar
Toggle ToolBar</source>
        <comment>59392</comment>
        <translation>Symbolleiste ein- oder ausblenden
Symbolleiste</translation>
    </message>
    <message>
        <source>Show or hide the status bar
Toggle StatusBar</source>
        <comment>59393</comment>
        <translation>Statusleiste ein- oder ausblenden
Statusleiste</translation>
    </message>
    <message>
        <source>CAP</source>
        <comment>59137</comment>
        <translation>UF</translation>
    </message>
    <message>
        <source>NUM</source>
        <comment>59138</comment>
        <translation>NUM</translation>
    </message>
    <message>
        <source>SCRL</source>
        <comment>59139</comment>
        <translation>ROLLEN</translation>
    </message>
    <message>
        <source>RorAro</source>
        <comment>189</comment>
        <translation>RorAro</translation>
    </message>
    <message>
        <source>RorAro cannot listen on port %1: %2.</source>
        <comment>203</comment>
        <translation>RorAro kann nicht auf Port %1 lauschen: %2.</translation>
    </message>
    <message>
        <source>Choose another port in the configuration (Configuration in the menu of the tray icon or File &gt; Configuration in the window); the server listens on it as soon as you press OK.</source>
        <comment>204</comment>
        <translation>Wählen Sie in der Konfiguration einen anderen Port (Konfiguration im Menü des Symbols im Infobereich oder Datei &gt; Konfiguration im Fenster); der Server lauscht darauf, sobald Sie OK drücken.</translation>
    </message>
    <message>
        <source>address already in use (another program listens on it)</source>
        <comment>205</comment>
        <translation>Adresse wird bereits verwendet (ein anderes Programm lauscht darauf)</translation>
    </message>
    <message>
        <source>permission denied (ports below 1024 are reserved for the system)</source>
        <comment>206</comment>
        <translation>Zugriff verweigert (Ports unter 1024 sind dem System vorbehalten)</translation>
    </message>
    <message>
        <source>not a port number (0 to 65535)</source>
        <comment>207</comment>
        <translation>keine Portnummer (0 bis 65535)</translation>
    </message>
</context>
<context>
    <name>CAlert</name>
    <message>
        <source>Enable &amp;Sound Notification</source>
        <translation>&amp;Tonsignal aktivieren</translation>
    </message>
    <message>
        <source>Enable &amp;Icon Connection Notification</source>
        <translation>Verbindungsanzeige im &amp;Symbol aktivieren</translation>
    </message>
    <message>
        <source>Idle Icon</source>
        <translation>Symbol im Leerlauf</translation>
    </message>
    <message>
        <source>Active Icon</source>
        <translation>Symbol bei Aktivität</translation>
    </message>
</context>
<context>
    <name>CHTML</name>
    <message>
        <source>&amp;HTML Folder:</source>
        <translation>&amp;HTML-Ordner:</translation>
    </message>
    <message>
        <source>&amp;Templates:</source>
        <translation>&amp;Vorlagen:</translation>
    </message>
    <message>
        <source>Default &amp;File:</source>
        <translation>&amp;Standarddatei:</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Durchsuchen...</translation>
    </message>
    <message>
        <source>B&amp;rowse...</source>
        <comment>template folder</comment>
        <translation>D&amp;urchsuchen...</translation>
    </message>
    <message>
        <source>Default HTML File Select</source>
        <translation>Standard-HTML-Datei auswählen</translation>
    </message>
</context>
<context>
    <name>CLogging</name>
    <message>
        <source>&amp;Enable Logging</source>
        <translation>&amp;Protokollierung aktivieren</translation>
    </message>
    <message>
        <source>Base &amp;Path:</source>
        <translation>&amp;Basispfad:</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Durchsuchen...</translation>
    </message>
    <message>
        <source>Log File Select</source>
        <translation>Protokolldatei auswählen</translation>
    </message>
    <message>
        <source>Log Files|*.log;|All Files|*.*||</source>
        <translation>Protokolldateien|*.log;|Alle Dateien|*.*||</translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>Symbolleiste</translation>
    </message>
    <message>
        <source>Open &amp;Browser</source>
        <translation>Browser ö&amp;ffnen</translation>
    </message>
    <message>
        <source>&amp;Language...</source>
        <translation>&amp;Sprache...</translation>
    </message>
    <message>
        <source>&amp;Configuration</source>
        <translation>&amp;Konfiguration</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Toolbar</source>
        <translation>&amp;Symbolleiste</translation>
    </message>
    <message>
        <source>Status &amp;Bar</source>
        <translation>S&amp;tatusleiste</translation>
    </message>
    <message>
        <source>Clear &amp;View Window</source>
        <translation>Statusfenster &amp;leeren</translation>
    </message>
    <message>
        <source>&amp;About RorAro...</source>
        <translation>&amp;Über RorAro...</translation>
    </message>
    <message>
        <source>Open &amp;Browser</source>
        <comment>tray</comment>
        <translation>Browser ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Language...</source>
        <comment>tray</comment>
        <translation>Sprache...</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <comment>tray</comment>
        <translation>Fenster &amp;anzeigen</translation>
    </message>
    <message>
        <source>&amp;Configuration</source>
        <comment>tray</comment>
        <translation>&amp;Konfiguration</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <comment>tray</comment>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>About RorAro</source>
        <translation>Über RorAro</translation>
    </message>
    <message>
        <source>RorAro %1
A personal web server with full-text search and
DorvexScript templates
Full-text engine %2</source>
        <translation>RorAro %1
Ein persönlicher Webserver mit Volltextsuche und
DorvexScript-Vorlagen
Volltext-Engine %2</translation>
    </message>
    <message>
        <source>Listening on port: %1</source>
        <translation>Lauscht auf Port: %1</translation>
    </message>
    <message>
        <source>Not listening: port %1 cannot be used</source>
        <translation>Lauscht nicht: Port %1 ist nicht verwendbar</translation>
    </message>
</context>
<context>
    <name>CServer</name>
    <message>
        <source>HTTP &amp;Port:</source>
        <translation>HTTP-&amp;Port:</translation>
    </message>
    <message>
        <source>Idle Disonnect &amp;Timeout:</source>
        <translation>&amp;Trennen nach Leerlauf (s):</translation>
    </message>
    <message>
        <source>Max Number of &amp;Connects:</source>
        <translation>Max. Anzahl &amp;Verbindungen:</translation>
    </message>
    <message>
        <source>&amp;Defaults</source>
        <translation>&amp;Standardwerte</translation>
    </message>
    <message>
        <source>&amp;Start with the desktop session</source>
        <translation>Mit der &amp;Desktop-Sitzung starten</translation>
    </message>
    <message>
        <source>The autostart entry %1 could not be written.</source>
        <translation>Der Autostart-Eintrag %1 konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>%1 Please enter a number from %2 to %3.</source>
        <translation>%1 Bitte geben Sie eine Zahl von %2 bis %3 ein.</translation>
    </message>
    <message>
        <source>0: any free port</source>
        <translation>0: ein beliebiger freier Port</translation>
    </message>
</context>
<context>
    <name>CStatus</name>
    <message>
        <source>Enable Status &amp;Output</source>
        <translation>Status&amp;ausgabe aktivieren</translation>
    </message>
    <message>
        <source>Enable &amp;Debug Output</source>
        <translation>&amp;Debug-Ausgabe aktivieren</translation>
    </message>
    <message>
        <source>Enable Client &amp;Name Lookup</source>
        <translation>&amp;Namensauflösung für Clients aktivieren</translation>
    </message>
</context>
<context>
    <name>CWebProps</name>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Protokollierung</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Alerts</source>
        <translation>Hinweise</translation>
    </message>
</context>
<context>
    <name>WelcomeDialog</name>
    <message>
        <source>&amp;Don&apos;t show this message in the future</source>
        <translation>Diese Meldung &amp;nicht mehr anzeigen</translation>
    </message>
    <message>
        <source>Welcome to RorAro!</source>
        <translation>Willkommen bei RorAro!</translation>
    </message>
    <message>
        <source>Choose &amp;language:</source>
        <translation>&amp;Sprache wählen:</translation>
    </message>
    <message>
        <source>To open a new browser window, double-click the RorAro icon in the system tray.</source>
        <translation>Ein neues Browserfenster öffnen Sie mit einem Doppelklick auf das RorAro-Symbol im Infobereich.</translation>
    </message>
    <message>
        <source>To exit RorAro, choose Exit in the menu of its icon in the system tray.</source>
        <translation>RorAro beenden Sie mit Beenden im Menü seines Symbols im Infobereich.</translation>
    </message>
    <message>
        <source>To open a new browser window, choose File &gt; Open Browser.</source>
        <translation>Ein neues Browserfenster öffnen Sie mit Datei &gt; Browser öffnen.</translation>
    </message>
    <message>
        <source>To exit RorAro, choose File &gt; Exit or close its window.</source>
        <translation>RorAro beenden Sie mit Datei &gt; Beenden oder indem Sie sein Fenster schließen.</translation>
    </message>
</context>
</TS>
