// Stand-in until the illumination layer lands: no line-match memory to rewrite.
#include "drivers/suspend_pending.h"

void illum_suspend() {}
void illum_resume() {}
