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
</context>
</TS>
