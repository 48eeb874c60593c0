#!/usr/bin/env bash
# The static Linux program (a build with -DOVRA_STATIC=ON) side by side with what a user would do
# with standard tools, over http and over https, in one run:
#   start-up: `ovra SendMetadata` against /bin/true (no dynamic loader runs);
#   one JUnit XML of 256 MiB (BENCH_MIB): ovra publishtestrecord against the checked pipeline
#     (xmllint --stream && base64 | curl -T -) and raw `curl -T` of the ready record body, with
#     ovra's peak memory;
#   1,000 files of 4 KiB (BENCH_FILES): ovra against one `curl -K` process over one connection.
# Over https the sink (bench/upload_sink.cpp) serves TLS with a throw-away CA; ovra gets it
# through SSL_CERT_FILE and curl through --cacert. Every row checks that the sink answered every
# request with every body byte (bench/lib.sh: sent). Wall time is measured around each command, peak
# memory with GNU time; targets are printed as ratios.
#
# Usage: bench/static.sh STATIC_BUILD [BUILD_DIR]   (default: build-static, build; the sink and
# the file maker come from BUILD_DIR/bench)
set -euo pipefail
static_build=${1:-build-static}
build=${2:-build}
mib=${BENCH_MIB:-256}
count=${BENCH_FILES:-1000}
ovra="$static_build/ovra"
sink="$build/bench/upload_sink"
files="$build/bench/result_files"
. "$(dirname "$0")/lib.sh"
need "$ovra" "$sink" "$files"
need_tools curl xmllint base64 openssl readelf /usr/bin/time

if readelf -l "$ovra" | grep -q INTERP || readelf -d "$ovra" | grep -q NEEDED; then
  echo "static.sh: $ovra is not static" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'stop_servers; rm -rf "$tmp"' EXIT

echo "Program: $ovra ($(stat -c %s "$ovra") bytes; stripped: $(strip -o "$tmp/ovra.stripped" "$ovra" && stat -c %s "$tmp/ovra.stripped") bytes)"
echo
echo "Start-up:"
if command -v hyperfine >/dev/null; then
  hyperfine --warmup 20 --min-runs 300 -N --style basic \
    --command-name '/bin/true' '/bin/true' \
    --command-name 'static ovra SendMetadata' "$ovra SendMetadata" \
    --export-json "$tmp/startup.json" | grep -v '^ *$'
  startup=$(awk -F': ' '/"mean"/ { gsub(",", "", $2); print $2 }' "$tmp/startup.json" | paste -sd' ')
  read -r t_true t_ovra <<<"$startup"
else
  run() { awk -v ns="$(mean_ns 500 "$@")" 'BEGIN { printf "%.6f", ns / 1e9 }'; }
  t_true=$(run /bin/true)
  t_ovra=$(run "$ovra" SendMetadata)
  printf '  %-30s %8s s\n' '/bin/true' "$t_true" 'static ovra SendMetadata' "$t_ovra"
fi

tls_files "$tmp"

echo
echo "Preparing inputs in $tmp ..."
record_inputs "$files" "$mib" "$count"
body_bytes=$(record_body_bytes "$big" junit.xml)
small_bytes=$(cat "$tmp"/bodies/*.json | wc -c)
logged_in "$tmp/config"
ROW_WIDTH=36

targets=()
for scheme in http https; do
  tls_args=()
  [ "$scheme" = https ] && tls_args=(--tls-cert "$tmp/server.pem" --tls-key "$tmp/server.key")
  start_server "$scheme sink" "$tmp/sink-$scheme.out" "$sink" "${tls_args[@]}"
  base="$scheme://${BASE#http://}"
  export url="$base/dlms/v3/toolchainids/bench/buildartifacts/bench/builds/1/results"
  CURL_TLS=
  [ "$scheme" = https ] && CURL_TLS="--cacert $tmp/ca.pem"
  export CURL_TLS
  curl_post
  session_env ovra_env "$base" SSL_CERT_FILE="$tmp/ca.pem"
  curl_config "$url" >"$tmp/curl.cfg"

  echo
  echo "$scheme: one JUnit XML of $((size / 1048576)) MiB ($size bytes):"
  sent 'curl -T body.json (ready body)' "$base" 1 "$body_bytes" "${CURL_POST[@]}" -o /dev/null \
    -T "$tmp/big/body.json" "$url"
  raw=$WALL
  sent 'xmllint --stream && base64 | curl' "$base" 1 "$body_bytes" bash -c \
    'xmllint --noout --stream "$big" && record_body "$big" junit.xml | post - "$url"'
  checked=$WALL
  sent 'static ovra publishtestrecord' "$base" 1 "$body_bytes" "${ovra_env[@]}" "$ovra" publishtestrecord \
    --filelocation "$big" "${RECORD_ARGS[@]}"
  ovra_big=$WALL ovra_rss=$RSS
  [ "$(uploaded)" = 1 ] || { echo "static.sh: ovra did not upload the file:" >&2; cat "$tmp/out.txt" >&2; exit 1; }

  echo "$scheme: $count files of 4 KiB:"
  sent 'curl -K (one connection)' "$base" "$count" "$small_bytes" "${CURL_POST[@]}" -K "$tmp/curl.cfg"
  curlk=$WALL
  sent 'static ovra publishtestrecord' "$base" "$count" "$small_bytes" "${ovra_env[@]}" "$ovra" publishtestrecord \
    --filelocation "$tmp/small/*.xml" "${RECORD_ARGS[@]}"
  ovra_small=$WALL
  [ "$(uploaded)" = "$count" ] || { echo "static.sh: ovra uploaded $(uploaded) of $count files" >&2; exit 1; }
  stop_servers

  limit_kb=$(peak_limit_kb "$size" 32)
  r=$(ratio "$ovra_big" "$checked")
  targets+=("$(printf '%-5s big file wall / checked pipeline       %6s  (target <= 0.50) %s' "$scheme" "$r" "$(verdict "$r" '<=' 0.5)")")
  r=$(ratio "$ovra_big" "$raw")
  targets+=("$(printf '%-5s big file wall / raw curl -T            %6s  (target <= 2.00) %s' "$scheme" "$r" "$(verdict "$r" '<=' 2)")")
  r=$(ratio "$ovra_rss" "$limit_kb")
  targets+=("$(printf '%-5s big file peak / (1.1 x size + 32 MiB)  %6s  (target <= 1.00) %s' "$scheme" "$r" "$(verdict "$r" '<=' 1)")")
  r=$(ratio "$ovra_small" "$curlk")
  targets+=("$(printf '%-5s %s files wall / curl -K             %6s  (target <= 1.20) %s' "$scheme" "$count" "$r" "$(verdict "$r" '<=' 1.2)")")
done

echo
echo "Targets:"
r=$(ratio "$t_ovra" "$t_true")
printf '  start-up: static SendMetadata / true  %6s  (target <= 1.00) %s\n' "$r" "$(verdict "$r" '<=' 1)"
for t in "${targets[@]}"; do echo "  $t"; done
