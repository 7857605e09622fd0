<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>AElemsConds</name>
    <message>
        <source>Analyze Elems Conditions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>BG Values : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dmut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dmut-Ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ROI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NROI</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BatchCtrl</name>
    <message>
        <source>BatchCtrl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Batch Cmds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exec.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EOFSetup</name>
    <message>
        <source>XAFS Data File (*.dat)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Any Files (* *.*)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EShiftMapDialog</name>
    <message>
        <source>Energy Distribution Map File (*.emp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Any Files (* *.*)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EngOfFilesSetup</name>
    <message>
        <source>Frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy Cal. from File Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pattern</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>{Reg. Exp]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Factor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy Cal. from File No.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sel. Unit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>eV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>keV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>deg</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Even in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Angle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8000</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>9000</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Num</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1000</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy Cal. from Ref. File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sel.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SaveDataCfg</name>
    <message>
        <source>Save Data Configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as Tiff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as Text data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixed Scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  Max</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as Analyzed Area Size and Resolution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comma Separated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space Separated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X Y Val : 1point/1line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Val1 Val2 Val3... : each Y line</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SelectImgDialog</name>
    <message>
        <source>VKDN Files, IMG Files, Tiff Files (*.dat *.img *.tif *.tiff)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Any Files (* *.*)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>XafsFileSelect</name>
    <message>
        <source>XAFS File Select</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>XAFS Data File (*.dat)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Any Files (* *.*)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
