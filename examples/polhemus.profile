C
c
P
