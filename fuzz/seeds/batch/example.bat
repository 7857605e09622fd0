:rem_start
notes
:rem_end
clear_I1_files
load_I1_files "C:/data/a 1.tif" b.tif # two
:for i #i 001 003
  save_image out#i.png
:next i
:let f "$DataRoot$/x"
echo $f$
load_I0_files $f$ \
  c.tif
:end
never
