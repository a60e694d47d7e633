#!/usr/bin/env bash
# Builds a small GOST PKI for tests with the openssl command and the GOST
# engine:
#
#   make-test-pki.sh <output folder>
#
# root (GOST 2012-256, self-signed) -> ca (intermediate, GOST 2012-512) ->
# user certificates; plus a second, untrusted root with one user, and the
# cases of the chain checks: "nocrlca" (an intermediate that publishes no
# CRL) -> "nocrluser", "hiddenca" (an intermediate meant to be left out of
# every store) -> "orphan", "badusageca" (an intermediate without
# keyCertSign) -> "badusageuser", and "leafissued", issued by the end-entity
# "user256". Every key
# is written as PEM PKCS#8 without a password ("<name>.key"), every
# certificate as PEM ("<name>.pem") and DER ("<name>.cer"); "ca.crl" lists
# the revoked user, "root.crl" is the root's empty CRL. Dates are fixed where a test depends on them; the valid
# certificates run for 20 years from today. The folder gets private keys:
# make it somewhere temporary, never in the source tree.
set -euo pipefail

out="${1:?usage: make-test-pki.sh <output folder>}"
mkdir -p "$out"
cd "$out"

ossl() { openssl "$@" -engine gost 2>/dev/null; }
quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@" >&2 || true; exit 1; }; }

genkey() {  # name algorithm
    case "$2" in
        gost2001) quiet openssl genpkey -engine gost -algorithm gost2001 -pkeyopt paramset:A -out "$1.key" ;;
        gost2012_256) quiet openssl genpkey -engine gost -algorithm gost2012_256 -pkeyopt paramset:A -out "$1.key" ;;
        gost2012_512) quiet openssl genpkey -engine gost -algorithm gost2012_512 -pkeyopt paramset:A -out "$1.key" ;;
    esac
    chmod 600 "$1.key"
}

cat > openssl.cnf <<'CNF'
[req]
distinguished_name = dn
string_mask = utf8only
utf8 = yes
[dn]

[ca]
default_ca = ca_section
[ca_section]
dir = .
database = $dir/$ENV::CA_NAME.index
new_certs_dir = $dir/issued
serial = $dir/$ENV::CA_NAME.serial
crlnumber = $dir/$ENV::CA_NAME.crlnumber
policy = policy_any
unique_subject = no
email_in_dn = yes
preserve = yes
default_crl_days = 7300
copy_extensions = none
[policy_any]
countryName = optional
stateOrProvinceName = optional
localityName = optional
streetAddress = optional
organizationName = optional
organizationalUnitName = optional
title = optional
surname = optional
givenName = optional
emailAddress = optional
commonName = optional
SNILS = optional
INN = optional
OGRN = optional

[ext_root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ext_ca]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ext_ca_no_certsign]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, digitalSignature, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ext_user]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ext_sign_only]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
[ext_no_usage]
basicConstraints = CA:FALSE
subjectKeyIdentifier = none
authorityKeyIdentifier = none
[ext_decipher]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, nonRepudiation, keyAgreement, decipherOnly
subjectKeyIdentifier = hash
[ext_key_period]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
2.5.29.16 = ASN1:SEQUENCE:key_period
[key_period]
notBefore = IMPLICIT:0,GENTIME:20240101000000Z
notAfter = IMPLICIT:1,GENTIME:20250101000000Z
CNF
export OPENSSL_CONF="$PWD/openssl.cnf" CA_NAME=root
mkdir -p issued

# make_ca <name> <algorithm> <digest> <subject>
make_root() {
    genkey "$1" "$2"
    quiet openssl req -engine gost -config openssl.cnf -new -x509 -key "$1.key" -"$3" -subj "$4" \
        -days 7300 -set_serial "0x$5" -extensions ext_root -out "$1.pem"
    : > "$1.index"; echo 1000 > "$1.crlnumber"
}

# issue <ca> <ca digest> <name> <algorithm> <serial hex> <extensions> <subject> [start end]
issue() {
    local ca="$1" md="$2" name="$3" alg="$4" serial="$5" ext="$6" subj="$7"
    genkey "$name" "$alg"
    [ -f "$ca.index" ] || : > "$ca.index"
    quiet openssl req -engine gost -config openssl.cnf -new -key "$name.key" -subj "$subj" -out "$name.csr"
    echo "$serial" > "$ca.serial"
    local dates=(-days 7300)
    if [ $# -ge 9 ]; then dates=(-startdate "$8" -enddate "$9"); fi
    CA_NAME="$ca" quiet openssl ca -engine gost -config openssl.cnf -batch -notext -md "$md" \
        -cert "$ca.pem" -keyfile "$ca.key" -extensions "$ext" "${dates[@]}" \
        -in "$name.csr" -out "$name.pem"
    rm -f "$name.csr"
}

ru="/C=RU/ST=77 г. Москва/L=Москва/street=ул. Тестовая, д. 1"
make_root root gost2012_256 md_gost12_256 "/C=RU/O=Тестовый УЦ/CN=Тестовый корневой УЦ" 01
issue root md_gost12_256 ca gost2012_512 02 ext_ca "/C=RU/O=Тестовый УЦ/CN=Тестовый подчинённый УЦ"
: > ca.index; echo 1000 > ca.crlnumber

person="$ru/O=ООО \"Ромашка\"/title=Директор/SN=Иванов/GN=Иван Иванович/emailAddress=ivanov@example.ru"
ids="/SNILS=12345678901/INN=123456789012/OGRN=1027700132195"
issue ca md_gost12_512 user256 gost2012_256 A1B2C3D4E5 ext_user "$person/CN=Иванов Иван Иванович$ids"
issue ca md_gost12_512 user512 gost2012_512 1003 ext_user "$person/CN=Пользователь 512$ids"
issue ca md_gost12_512 user2001 gost2001 1004 ext_user "/C=RU/O=Ромашка/CN=Пользователь 2001"
issue ca md_gost12_512 expired gost2012_256 1005 ext_user "/C=RU/CN=Просроченный" 20200101000000Z 20210101000000Z
issue ca md_gost12_512 notyet gost2012_256 1006 ext_user "/C=RU/CN=Будущий" 20900101000000Z 20910101000000Z
issue ca md_gost12_512 revoked gost2012_256 1007 ext_user "/C=RU/CN=Отозванный"
issue ca md_gost12_512 signonly gost2012_256 1008 ext_sign_only "/C=RU/CN=Только подпись"
issue ca md_gost12_512 nousage gost2012_256 1009 ext_no_usage "/C=RU/CN=Без назначения"
issue ca md_gost12_512 decipher gost2012_256 100A ext_decipher "/C=RU/CN=Расшифрование"
issue ca md_gost12_512 keyperiod gost2012_256 100B ext_key_period "/C=RU/CN=Срок ключа"
issue ca md_gost12_512 twocn gost2012_256 100C ext_user "/C=RU/CN=Первое имя/CN=Второе имя"

CA_NAME=ca quiet openssl ca -engine gost -config openssl.cnf -batch -md md_gost12_512 \
    -cert ca.pem -keyfile ca.key -revoke revoked.pem -crl_reason keyCompromise
CA_NAME=ca quiet openssl ca -engine gost -config openssl.cnf -batch -md md_gost12_512 \
    -cert ca.pem -keyfile ca.key -gencrl -out ca.crl.pem
quiet openssl crl -in ca.crl.pem -outform DER -out ca.crl
CA_NAME=root quiet openssl ca -engine gost -config openssl.cnf -batch -md md_gost12_256 \
    -cert root.pem -keyfile root.key -gencrl -out root.crl.pem
quiet openssl crl -in root.crl.pem -outform DER -out root.crl

issue root md_gost12_256 nocrlca gost2012_256 03 ext_ca "/C=RU/O=Тестовый УЦ/CN=УЦ без CRL"
issue nocrlca md_gost12_256 nocrluser gost2012_256 3001 ext_user "/C=RU/CN=Без CRL"
issue root md_gost12_256 hiddenca gost2012_256 04 ext_ca "/C=RU/O=Тестовый УЦ/CN=Скрытый УЦ"
issue hiddenca md_gost12_256 orphan gost2012_256 4001 ext_user "/C=RU/CN=Без промежуточного"
issue root md_gost12_256 badusageca gost2012_256 05 ext_ca_no_certsign "/C=RU/O=Тестовый УЦ/CN=УЦ без права подписи"
issue badusageca md_gost12_256 badusageuser gost2012_256 5001 ext_user "/C=RU/CN=Неверное назначение"
issue user256 md_gost12_256 leafissued gost2012_256 6001 ext_user "/C=RU/CN=Выпущен пользователем"

make_root otherroot gost2012_256 md_gost12_256 "/C=RU/O=Чужой УЦ/CN=Недоверенный корневой УЦ" 01
issue otherroot md_gost12_256 stranger gost2012_256 2001 ext_user "/C=RU/CN=Чужой пользователь"

for pem in *.pem; do
    case "$pem" in *.crl.pem) continue ;; esac
    quiet openssl x509 -in "$pem" -outform DER -out "${pem%.pem}.cer"
done
rm -rf issued ./*.index* ./*.serial* ./*.crlnumber*
echo "test PKI written to $out"
