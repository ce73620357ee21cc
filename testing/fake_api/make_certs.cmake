# The test authority of the maker's API stand-in and its server certificate for
# 127.0.0.1 and localhost, plus one that no authority vouches for (the refused-peer
# checks). Run with -DOPENSSL=… -DOUT=….
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TestCertificates.cmake)

make_ca(ca "Zelto test authority")
make_leaf(server "127.0.0.1" ca server_ext)
make_self_signed(rogue "127.0.0.1" server_ext)
file(TOUCH ${OUT}/stamp)
