// Process entry; the program itself is app_main.
#include "app/app.h"

int main(int argc, char** argv) { return app_main(argc, argv); }
