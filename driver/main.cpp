// The process entry: the whole run, then the process end with its status.
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) { end_process(run_converter(argc, argv)); }
