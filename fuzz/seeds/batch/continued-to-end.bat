:for i #i \
1 2 \
