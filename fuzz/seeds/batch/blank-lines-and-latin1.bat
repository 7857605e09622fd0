zoom_in
 	 
	
load_I1_files NEW Müller_8900.tif
