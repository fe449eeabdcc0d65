// The search driver: runs a search of thread 1's position and writes its closing line.
#pragma once

void Think();
