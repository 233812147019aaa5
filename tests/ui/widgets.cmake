lavron3_add_test(tst_tform1 SOURCES tst_tform1.cpp LIBS lavron3_widgets)
target_compile_definitions(tst_tform1 PRIVATE LAVRON3_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}")
lavron3_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp BoxAnswerer.h WindowRig.h LIBS lavron3_app lavron3_link_testing lavron3_testsupport TIMEOUT 120)
target_compile_definitions(tst_mainwindow PRIVATE LAVRON3_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}")
