/*
 * Hands control to run_app and ends with status 0 if that returns.
 */
#include "app/run_app.h"

int main() { dv::app::run_app(); }
