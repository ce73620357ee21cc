# Makes the throw-away certificates of the daemon tests with the openssl command:
#   cmake -DOPENSSL=<openssl> -DOUT=<folder> -P make_test_certs.cmake
#
#   ca.pem, ca.key              the test CA that the stand-in daemon trusts for clients
#   server.pem, server.key      the daemon's certificate (localhost, 127.0.0.1), by the CA
#   server2.pem, server2.key    another daemon certificate, by the CA (a renewed daemon)
#   client.pem, client.key      the GUI's client certificate, by the CA
#   rogue-ca.pem, rogue-ca.key  a CA that the daemon does not trust
#   rogue-client.pem, .key      a client certificate by the rogue CA
#
# Elliptic-curve keys (P-256) keep the generation fast. Nothing here is a secret: the
# files live only in the build tree and are never shipped or committed.

if(NOT OPENSSL OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DOPENSSL=<openssl> -DOUT=<folder> -P make_test_certs.cmake")
endif()
file(MAKE_DIRECTORY ${OUT})

file(WRITE ${OUT}/openssl.cnf [=[
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[client_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = clientAuth
]=])

function(run)
  execute_process(COMMAND ${OPENSSL} ${ARGN}
    WORKING_DIRECTORY ${OUT}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed:\n${output}")
  endif()
endfunction()

set(curve -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

function(make_ca name common_name)
  run(req -x509 -config openssl.cnf -extensions ca_ext ${curve}
      -keyout ${name}.key -out ${name}.pem -days 3650 -subj "/CN=${common_name}")
endfunction()

function(make_leaf name common_name ca extensions)
  run(req -new -config openssl.cnf ${curve} -keyout ${name}.key -out ${name}.csr -subj "/CN=${common_name}")
  run(x509 -req -in ${name}.csr -CA ${ca}.pem -CAkey ${ca}.key -CAcreateserial -CAserial ${ca}.srl
      -out ${name}.pem -days 3650 -extfile openssl.cnf -extensions ${extensions})
  file(REMOVE ${OUT}/${name}.csr)
endfunction()

make_ca(ca "Kestrovan Test CA")
make_leaf(server "localhost" ca server_ext)
make_leaf(server2 "localhost" ca server_ext)
make_leaf(client "kestrovan-gui-test" ca client_ext)
make_ca(rogue-ca "Rogue Test CA")
make_leaf(rogue-client "kestrovan-gui-rogue" rogue-ca client_ext)
file(TOUCH ${OUT}/stamp)
