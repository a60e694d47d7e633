"""A local stand-in of the remote platform, for tests and for running the client."""
