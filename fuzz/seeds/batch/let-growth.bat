:let a aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
:let a $a$$a$$a$$a$
echo $a$$a$
:for i #i 1 2
:let v#i $a$#i
:next i
echo $v1$ $v2$
