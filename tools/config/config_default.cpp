// Writes the default config.ini to the path given on the command line: the client keys in the
// order a save writes them, then the three network addresses and the two housekeeping limits, then every named binding.
#include <cstdio>

#include "base/config.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output config.ini>\n", argv[0]);
        return 2;
    }
    config_defaults();
    config_register_bindings();
    config_store_settings();
    config_entry_set("client", "serverlist_host", settings.serverlist_host);
    config_entry_set("client", "services_host", settings.services_host);
    config_entry_set("client", "lan_broadcast", settings.lan_broadcast);
    char number[16];
    snprintf(number, sizeof number, "%i", settings.log_keep_days);
    config_entry_set("client", "log_keep_days", number);
    snprintf(number, sizeof number, "%i", settings.map_cache_mib);
    config_entry_set("client", "map_cache_mib", number);
    config_store_bindings();
    if (!config_save_to(argv[1])) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
