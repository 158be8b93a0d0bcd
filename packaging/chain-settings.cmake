# The chain's settings for its package: scripts/package.sh --settings FILE.
# Copy this file, fill in the chain's values and keep it with the release key
# (it holds no secret: the key below is the public half).
# Each line is a CMake cache entry; any R27_DEFAULT_* of the README's table
# may be set, and what is left out keeps its default.

# Where the program finds the chain's servers.
set(R27_DEFAULT_UPDATE_SERVER "https://update.chain.example" CACHE STRING "")
set(R27_DEFAULT_WEBAPP_SERVER "https://lottery.chain.example" CACHE STRING "")
set(R27_DEFAULT_MAINTENANCE_SERVER "https://maintenance.chain.example" CACHE STRING "")

# The Base64 of the raw 32-byte Ed25519 public key the chain signs its
# releases with (README, "Release step"); updates without a valid signature
# are then refused. Left empty, updates are checked by MD5 alone.
set(R27_UPDATE_PUBLIC_KEY "" CACHE STRING "")

# The build stamp (UTC, fourteen digits). Left out, the time of the build.
# set(R27_BUILD_STAMP "20270101120000" CACHE STRING "")
