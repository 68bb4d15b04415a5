// Compiles the precompiled headers that every library of ours reuses.
