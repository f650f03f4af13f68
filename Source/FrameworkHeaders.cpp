// Gives the target that parses the framework headers once a file of its own.
