// Process entry.
#include "app/log.h"

int main() {
    log_info("Game started!");
    return 0;
}
