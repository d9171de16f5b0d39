// Stand-in for the main task's idle hook until the reader control lands.
void main_rtIdleHook() {}
