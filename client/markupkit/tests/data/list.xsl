<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:p="urn:p">
<xsl:output method="text" encoding="windows-1251"/>
<xsl:template match="/">
<xsl:for-each select="//*[@id]"><xsl:value-of select="@id"/>=<xsl:value-of select="normalize-space(.)"/>;</xsl:for-each>
</xsl:template></xsl:stylesheet>
