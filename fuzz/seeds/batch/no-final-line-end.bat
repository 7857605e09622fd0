clear_I1_files
load_I1_files a.tif \