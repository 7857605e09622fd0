x "a"b
save_image a"
"" a
save_image "C:/my data/a#1.png"
