/* A plugin that carries no stamp on purpose. */
int plugin_version(void) { return 1; }
