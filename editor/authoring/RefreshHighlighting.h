#pragma once

class Form1;

// Command8 "Refresh Syntax Higlighting": the selection turns black, then every
// tag of the main editing surface turns red.
void installRefreshHighlighting(Form1 &form);
