<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>RorAro</name>
    <message>
        <source>Windows sockets initialization failed.</source>
        <comment>104</comment>
        <translation>Inicializace socketů selhala.</translation>
    </message>
    <message>
        <source>&lt;HEAD&gt;&lt;TITLE&gt;400 Badly Formed Request&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;400 Badly Formed Request&lt;/H1&gt;
The request had bad syntax or was inherently impossible to be satisfied.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</source>
        <comment>140</comment>
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;400 Chybný požadavek&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;400 Chybný požadavek&lt;/H1&gt;
Požadavek měl chybnou syntaxi nebo jej nelze splnit.&lt;BR&gt;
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
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;500 Neznámá chyba serveru&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;500 Neznámá chyba serveru&lt;/H1&gt;
Neznámá chyba serveru.  Kód chyby: %d..&lt;BR&gt;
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
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;404 Nenalezeno&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;404 Nenalezeno&lt;/H1&gt;
Požadovaná adresa &lt;%s&gt; nebyla na tomto serveru nalezena.&lt;BR&gt;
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
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;405 Neznámá metoda&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;405 Neznámá metoda&lt;/H1&gt;
Požadovaná metoda &lt;%s&gt; není tímto serverem podporována.&lt;BR&gt;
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
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;503 Kapacita serveru vyčerpána&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;503 Kapacita serveru vyčerpána&lt;/H1&gt;
Kapacita serveru je vyčerpána. Zkuste to znovu za několik sekund..&lt;BR&gt;
&lt;/BODY&gt;&#13;
</translation>
    </message>
    <message>
        <source>Unauthorized</source>
        <comment>145</comment>
        <translation>Nepovoleno</translation>
    </message>
    <message>
        <source>&lt;HEAD&gt;&lt;TITLE&gt;403 Forbidden&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;403 Forbidden&lt;/H1&gt;
The request was refused.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</source>
        <comment>146</comment>
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;403 Zakázáno&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;403 Zakázáno&lt;/H1&gt;
Požadavek byl odmítnut.&lt;BR&gt;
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
        <translation>&lt;HEAD&gt;&lt;TITLE&gt;404 Nenalezeno&lt;/TITLE&gt;&lt;/HEAD&gt;
&lt;BODY&gt;&lt;H1&gt;404 Nenalezeno&lt;/H1&gt;
Soubor &lt;%s&gt; byl od indexování přesunut nebo změněn. Chcete-li jej otevřít, indexujte jeho složku znovu.&lt;BR&gt;
&lt;/BODY&gt;&#13;
</translation>
    </message>
    <message>
        <source>Cannot open template</source>
        <comment>191</comment>
        <translation>Šablonu nelze otevřít</translation>
    </message>
    <message>
        <source>Unable to allocate memory for listener socket!</source>
        <comment>192</comment>
        <translation>Nedostatek paměti pro naslouchací socket!</translation>
    </message>
    <message>
        <source>Listener socket Create failed: %s
</source>
        <comment>194</comment>
        <translation>Vytvoření naslouchacího socketu selhalo: %s
</translation>
    </message>
    <message>
        <source>Given TCP port is already used.</source>
        <comment>202</comment>
        <translation>Zadaný TCP port je již používán.</translation>
    </message>
    <message>
        <source>RorAro</source>
        <comment>57344</comment>
        <translation>RorAro</translation>
    </message>
    <message>
        <source>Server Configuration</source>
        <comment>160</comment>
        <translation>Konfigurace serveru</translation>
    </message>
    <message>
        <source>HTML Files|*.htm*;|Template Files|*.hts;|All Files|*.*||</source>
        <comment>161</comment>
        <translation>Soubory HTML|*.htm*;|Šablony|*.hts;|Všechny soubory|*.*||</translation>
    </message>
    <message>
        <source>Service port has changed.
Server restart is required.</source>
        <comment>190</comment>
        <translation>Port služby byl změněn.
Je nutné server restartovat.</translation>
    </message>
    <message>
        <source>Ready</source>
        <comment>57345</comment>
        <translation>Připraven</translation>
    </message>
    <message>
        <source>Configure server properties
Configuration</source>
        <comment>32774</comment>
        <translation>Nastavit vlastnosti serveru
Nastavení</translation>
    </message>
    <message>
        <source>Clear status window
Clear</source>
        <comment>32775</comment>
        <translation>Vymazat stavové okno
Vymazat</translation>
    </message>
    <message>
        <source>Open the hidden application window
Open</source>
        <comment>32779</comment>
        <translation>Zobrazit skryté okno aplikace
Zobrazit</translation>
    </message>
    <message>
        <source>Open the start page in the browser
Open Browser</source>
        <comment>32780</comment>
        <translation>Otevřít úvodní stránku v prohlížeči
Otevřít prohlížeč</translation>
    </message>
    <message>
        <source>Choose the language of the user interface
Language</source>
        <comment>32781</comment>
        <translation>Zvolit jazyk uživatelského rozhraní
Jazyk</translation>
    </message>
    <message>
        <source>Display program information
About</source>
        <comment>57664</comment>
        <translation>Zobrazit informace o programu
O aplikaci</translation>
    </message>
    <message>
        <source>Quit the application
Exit</source>
        <comment>57665</comment>
        <translation>Ukončit aplikaci
Konec</translation>
    </message>
    <message>
        <source>Show or hide the toolbar
Toggle ToolBar</source>
        <comment>59392</comment>
        <translation>Zobrazit nebo skrýt panel nástrojů
Panel nástrojů</translation>
    </message>
    <message>
        <source>Show or hide the status bar
Toggle StatusBar</source>
        <comment>59393</comment>
        <translation>Zobrazit nebo skrýt stavový řádek
Stavový řádek</translation>
    </message>
    <message>
        <source>CAP</source>
        <comment>59137</comment>
        <translation>CAPS</translation>
    </message>
    <message>
        <source>NUM</source>
        <comment>59138</comment>
        <translation>NUM</translation>
    </message>
    <message>
        <source>SCRL</source>
        <comment>59139</comment>
        <translation>SCRL</translation>
    </message>
    <message>
        <source>RorAro</source>
        <comment>189</comment>
        <translation>RorAro</translation>
    </message>
    <message>
        <source>RorAro cannot listen on port %1: %2.</source>
        <comment>203</comment>
        <translation>RorAro nemůže naslouchat na portu %1: %2.</translation>
    </message>
    <message>
        <source>Choose another port in the configuration (Configuration in the menu of the tray icon or File &gt; Configuration in the window); the server listens on it as soon as you press OK.</source>
        <comment>204</comment>
        <translation>Zvolte jiný port v nastavení (Nastavení v nabídce ikony v oznamovací oblasti nebo Soubor &gt; Nastavení v okně); server na něm začne naslouchat, jakmile stisknete OK.</translation>
    </message>
    <message>
        <source>address already in use (another program listens on it)</source>
        <comment>205</comment>
        <translation>adresa je již používána (naslouchá na něm jiný program)</translation>
    </message>
    <message>
        <source>permission denied (ports below 1024 are reserved for the system)</source>
        <comment>206</comment>
        <translation>přístup odepřen (porty pod 1024 jsou vyhrazeny systému)</translation>
    </message>
    <message>
        <source>not a port number (0 to 65535)</source>
        <comment>207</comment>
        <translation>není číslo portu (0 až 65535)</translation>
    </message>
</context>
<context>
    <name>CAlert</name>
    <message>
        <source>Enable &amp;Sound Notification</source>
        <translation>Povolit &amp;zvukové upozornění</translation>
    </message>
    <message>
        <source>Enable &amp;Icon Connection Notification</source>
        <translation>Povolit upozornění &amp;ikonou při spojení</translation>
    </message>
    <message>
        <source>Idle Icon</source>
        <translation>Ikona v klidu</translation>
    </message>
    <message>
        <source>Active Icon</source>
        <translation>Aktivní ikona</translation>
    </message>
</context>
<context>
    <name>CHTML</name>
    <message>
        <source>&amp;HTML Folder:</source>
        <translation>&amp;Složka HTML:</translation>
    </message>
    <message>
        <source>&amp;Templates:</source>
        <translation>Š&amp;ablony:</translation>
    </message>
    <message>
        <source>Default &amp;File:</source>
        <translation>&amp;Výchozí soubor:</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Procházet...</translation>
    </message>
    <message>
        <source>B&amp;rowse...</source>
        <comment>template folder</comment>
        <translation>P&amp;rocházet...</translation>
    </message>
    <message>
        <source>Default HTML File Select</source>
        <translation>Výběr výchozího souboru HTML</translation>
    </message>
</context>
<context>
    <name>CLogging</name>
    <message>
        <source>&amp;Enable Logging</source>
        <translation>&amp;Povolit protokolování</translation>
    </message>
    <message>
        <source>Base &amp;Path:</source>
        <translation>&amp;Základní cesta:</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>P&amp;rocházet...</translation>
    </message>
    <message>
        <source>Log File Select</source>
        <translation>Výběr souboru protokolu</translation>
    </message>
    <message>
        <source>Log Files|*.log;|All Files|*.*||</source>
        <translation>Soubory protokolu|*.log;|Všechny soubory|*.*||</translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Soubor</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Zobrazit</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Nápověda</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>Panel nástrojů</translation>
    </message>
    <message>
        <source>Open &amp;Browser</source>
        <translation>Otevřít &amp;prohlížeč</translation>
    </message>
    <message>
        <source>&amp;Language...</source>
        <translation>&amp;Jazyk...</translation>
    </message>
    <message>
        <source>&amp;Configuration</source>
        <translation>&amp;Nastavení</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Konec</translation>
    </message>
    <message>
        <source>&amp;Toolbar</source>
        <translation>&amp;Panel nástrojů</translation>
    </message>
    <message>
        <source>Status &amp;Bar</source>
        <translation>&amp;Stavový řádek</translation>
    </message>
    <message>
        <source>Clear &amp;View Window</source>
        <translation>&amp;Vymazat stavové okno</translation>
    </message>
    <message>
        <source>&amp;About RorAro...</source>
        <translation>&amp;O aplikaci RorAro...</translation>
    </message>
    <message>
        <source>Open &amp;Browser</source>
        <comment>tray</comment>
        <translation>Otevřít &amp;prohlížeč</translation>
    </message>
    <message>
        <source>Language...</source>
        <comment>tray</comment>
        <translation>Jazyk...</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <comment>tray</comment>
        <translation>&amp;Zobrazit okno</translation>
    </message>
    <message>
        <source>&amp;Configuration</source>
        <comment>tray</comment>
        <translation>&amp;Nastavení</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <comment>tray</comment>
        <translation>&amp;Konec</translation>
    </message>
    <message>
        <source>About RorAro</source>
        <translation>O aplikaci RorAro</translation>
    </message>
    <message>
        <source>RorAro %1
A personal web server with full-text search and
DorvexScript templates
Full-text engine %2</source>
        <translation>RorAro %1
Osobní webový server s fulltextovým vyhledáváním
a šablonami DorvexScript
Fulltextové jádro %2</translation>
    </message>
    <message>
        <source>Listening on port: %1</source>
        <translation>Naslouchá na portu: %1</translation>
    </message>
    <message>
        <source>Not listening: port %1 cannot be used</source>
        <translation>Nenaslouchá: port %1 nelze použít</translation>
    </message>
</context>
<context>
    <name>CServer</name>
    <message>
        <source>HTTP &amp;Port:</source>
        <translation>HTTP &amp;port:</translation>
    </message>
    <message>
        <source>Idle Disonnect &amp;Timeout:</source>
        <translation>&amp;Odpojit po nečinnosti (s):</translation>
    </message>
    <message>
        <source>Max Number of &amp;Connects:</source>
        <translation>&amp;Max. počet spojení:</translation>
    </message>
    <message>
        <source>&amp;Defaults</source>
        <translation>&amp;Výchozí hodnoty</translation>
    </message>
    <message>
        <source>&amp;Start with the desktop session</source>
        <translation>&amp;Spouštět po přihlášení k pracovní ploše</translation>
    </message>
    <message>
        <source>The autostart entry %1 could not be written.</source>
        <translation>Položku automatického spouštění %1 nelze zapsat.</translation>
    </message>
    <message>
        <source>%1 Please enter a number from %2 to %3.</source>
        <translation>%1 Zadejte prosím číslo od %2 do %3.</translation>
    </message>
    <message>
        <source>0: any free port</source>
        <translation>0: libovolný volný port</translation>
    </message>
</context>
<context>
    <name>CStatus</name>
    <message>
        <source>Enable Status &amp;Output</source>
        <translation>Povolit &amp;stavový výstup</translation>
    </message>
    <message>
        <source>Enable &amp;Debug Output</source>
        <translation>Povolit &amp;ladicí výstup</translation>
    </message>
    <message>
        <source>Enable Client &amp;Name Lookup</source>
        <translation>Povolit zjišťování &amp;názvů klientů</translation>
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
        <translation>Soubory</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Protokolování</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stav</translation>
    </message>
    <message>
        <source>Alerts</source>
        <translation>Upozornění</translation>
    </message>
</context>
<context>
    <name>WelcomeDialog</name>
    <message>
        <source>&amp;Don&apos;t show this message in the future</source>
        <translation>&amp;Tuto zprávu příště nezobrazovat</translation>
    </message>
    <message>
        <source>Welcome to RorAro!</source>
        <translation>Vítejte v aplikaci RorAro!</translation>
    </message>
    <message>
        <source>Choose &amp;language:</source>
        <translation>Zvolte &amp;jazyk:</translation>
    </message>
    <message>
        <source>To open a new browser window, double-click the RorAro icon in the system tray.</source>
        <translation>Nové okno prohlížeče otevřete poklepáním na ikonu RorAro v oznamovací oblasti.</translation>
    </message>
    <message>
        <source>To exit RorAro, choose Exit in the menu of its icon in the system tray.</source>
        <translation>RorAro ukončíte příkazem Konec v nabídce jeho ikony v oznamovací oblasti.</translation>
    </message>
    <message>
        <source>To open a new browser window, choose File &gt; Open Browser.</source>
        <translation>Nové okno prohlížeče otevřete příkazem Soubor &gt; Otevřít prohlížeč.</translation>
    </message>
    <message>
        <source>To exit RorAro, choose File &gt; Exit or close its window.</source>
        <translation>RorAro ukončíte příkazem Soubor &gt; Konec nebo zavřením jeho okna.</translation>
    </message>
</context>
</TS>
