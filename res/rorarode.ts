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
</context>
</TS>
