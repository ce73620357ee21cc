# The throw-away certificates of the daemon tests:
#   cmake -DOPENSSL=<openssl> -DOUT=<folder> -P make_test_certs.cmake
#
#   ca.pem, ca.key              the test CA that the stand-in daemon trusts for clients
#   server.pem, server.key      the daemon's certificate (localhost, 127.0.0.1), by the CA
#   server2.pem, server2.key    another daemon certificate, by the CA (a renewed daemon)
#   client.pem, client.key      the GUI's client certificate, by the CA
#   rogue-ca.pem, rogue-ca.key  a CA that the daemon does not trust
#   rogue-client.pem, .key      a client certificate by the rogue CA
#   shared.pem, shared.key      a self-signed certificate that serves both sides
#                               (localhost): the daemon's certificate verifies against
#                               the client certificate that the GUI trusts
#   ssh-instance.key            an RSA private key (PEM, PKCS #1): the instances' SSH key
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TestCertificates.cmake)

file(APPEND ${OUT}/openssl.cnf [=[
[shared_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth,clientAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
]=])

make_ca(ca "Kestrovan Test CA")
make_leaf(server "localhost" ca server_ext)
make_leaf(server2 "localhost" ca server_ext)
make_leaf(client "kestrovan-gui-test" ca client_ext)
make_ca(rogue-ca "Rogue Test CA")
make_leaf(rogue-client "kestrovan-gui-rogue" rogue-ca client_ext)
make_self_signed(shared "kestrovan-shared-test" shared_ext)
run(genrsa -traditional -out ssh-instance.key 2048)
file(TOUCH ${OUT}/stamp)
