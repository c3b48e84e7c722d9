#!/usr/bin/env bash
# A private CUPS scheduler for the printing tests and benchmarks: its own
# configuration, spool and socket under one folder, two queues whose jobs
# are captured as PDF files, nothing of the system's CUPS touched.
#
#   private_cupsd.sh start DIR [WATCH_PID]   start it; stops by itself when WATCH_PID ends
#   private_cupsd.sh stop DIR                stop it and wait for it to end
#
# Clients reach it with CUPS_SERVER=DIR/cups.sock and CUPS_SERVERROOT=DIR/client
# (so no system or user lpoptions are read). Queues:
#   kx-label   A6 label printer, 203 dpi, grey, no margins (the default)
#   kx-office  A4 office printer, 600 dpi, colour, 12 pt margins
# Every finished job lands in DIR/out/job-<id>.pdf (the filters turn raster
# and PDF documents alike into PDF, so pdfinfo can count the pages).
set -euo pipefail
# cupsd and lpadmin live in /usr/sbin, which an ordinary user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"

command_name="${1:-}"
dir="${2:-}"
[[ -n "$command_name" && -n "$dir" ]] || { echo "usage: $0 start|stop DIR [WATCH_PID]" >&2; exit 2; }
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

stop_scheduler() {
  local pid_file="$dir/cupsd.pid"
  [[ -f "$pid_file" ]] || return 0
  local pid
  pid="$(cat "$pid_file")"
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pid_file"
}

write_ppd() {  # file, nickname, colour(True/False), dpi, default size, margin points
  local file="$1" name="$2" colour="$3" dpi="$4" size="$5" margin="$6"
  local colour_space=Gray
  [[ "$colour" == True ]] && colour_space=RGB
  cat >"$file" <<PPD
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KXTEST.PPD"
*Manufacturer: "Kartonix"
*Product: "($name)"
*ModelName: "$name"
*ShortNickName: "$name"
*NickName: "$name"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: $colour
*DefaultColorSpace: $colour_space
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: $size
*PageSize A6/A6: "<</PageSize[298 420]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: $size
*PageRegion A6/A6: "<</PageSize[298 420]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: $size
*ImageableArea A6/A6: "$margin $margin $((298 - margin)) $((420 - margin))"
*ImageableArea A4/A4: "$margin $margin $((595 - margin)) $((842 - margin))"
*DefaultPaperDimension: $size
*PaperDimension A6/A6: "298 420"
*PaperDimension A4/A4: "595 842"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: ${dpi}dpi
*Resolution ${dpi}dpi/${dpi} dpi: "<</HWResolution[$dpi $dpi]>>setpagedevice"
*CloseUI: *Resolution
PPD
}

start_scheduler() {
  local watch_pid="${1:-}"
  command -v cupsd >/dev/null || { echo "private_cupsd: cupsd is not installed (package cups)" >&2; exit 1; }
  stop_scheduler
  mkdir -p "$dir"/{conf,spool/tmp,cache,state,log,bin/backend,out,client,home}
  for part in filter daemon cgi-bin notifier monitor driver; do
    ln -sfn "/usr/lib/cups/$part" "$dir/bin/$part"
  done
  # The capture backend: copies the filtered job into out/ and reports success.
  cat >"$dir/bin/backend/kxcapture" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct kxcapture "Unknown" "Kartonix capture"'; exit 0; fi
out="${DEVICE_URI#kxcapture:}/job-$1.pdf"
if [ -n "$6" ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi
mv "$out.part" "$out"
exit 0
BACKEND
  # Owner-only, so a scheduler started as root runs it as root and it can
  # write into out/; a scheduler started by another user runs it as that user.
  chmod 0700 "$dir/bin/backend/kxcapture"
  local system_group
  system_group="$(id -gn)"
  cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/spool/tmp
ServerBin $dir/bin
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
ServerKeychain $dir/conf/ssl
SystemGroup $system_group
FileDevice No
Sandboxing Relaxed
CONF
  cat >"$dir/conf/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
JobRetryLimit 0
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  : >"$dir/client/client.conf"
  chmod 0755 "$dir" "$dir/out"

  cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/cupsd.pid"
  for _ in $(seq 1 200); do
    [[ -S "$dir/cups.sock" ]] && break
    kill -0 "$pid" 2>/dev/null || { cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true; exit 1; }
    sleep 0.025
  done
  [[ -S "$dir/cups.sock" ]] || { echo "private_cupsd: no socket after 5 s" >&2; stop_scheduler; exit 1; }

  export CUPS_SERVER="$dir/cups.sock" CUPS_SERVERROOT="$dir/client" HOME="$dir/home"
  write_ppd "$dir/label.ppd" "Kartonix test label printer" False 203 A6 0
  write_ppd "$dir/office.ppd" "Kartonix test office printer" True 600 A4 12
  lpadmin -p kx-label -E -v "kxcapture:$dir/out" -P "$dir/label.ppd" 2>/dev/null
  lpadmin -p kx-office -E -v "kxcapture:$dir/out" -P "$dir/office.ppd" 2>/dev/null
  lpadmin -d kx-label

  if [[ -n "$watch_pid" ]]; then
    # Stops the scheduler when the process that asked for it ends, even by a crash.
    (
      trap '' HUP
      while kill -0 "$watch_pid" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do sleep 0.5; done
      kill "$pid" 2>/dev/null || true
    ) </dev/null >/dev/null 2>&1 &
    disown
  fi
}

case "$command_name" in
  start) start_scheduler "${3:-}" ;;
  stop) stop_scheduler ;;
  *) echo "usage: $0 start|stop DIR [WATCH_PID]" >&2; exit 2 ;;
esac
