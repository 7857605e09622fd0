:for i #i 1 3 -1
echo #i
:next i
