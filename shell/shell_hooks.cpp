/*
 * Holds the single hook table, with every hook empty, and the result-pane flag, which starts at 0.
 */
#include "shell/shell_hooks.h"

ShellHooks g_ShellHooks;
int g_ResultPaneReady = 0;
