#!/usr/bin/python3
# A test RTSP server: a live test picture as Motion-JPEG on
# rtsp://127.0.0.1:<port>/unicast. Arguments: port width height.
# Width "audio" serves a sound-only stream instead.
# Prints READY once it listens; exits 2 when the port cannot be bound.
import sys
import gi
gi.require_version('Gst', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import Gst, GstRtspServer, GLib

Gst.init(None)
port = sys.argv[1] if len(sys.argv) > 1 else '8554'
width = sys.argv[2] if len(sys.argv) > 2 else '640'
height = sys.argv[3] if len(sys.argv) > 3 else '480'
server = GstRtspServer.RTSPServer()
server.set_address('127.0.0.1')
server.set_service(port)
factory = GstRtspServer.RTSPMediaFactory()
if width == 'audio':
    factory.set_launch('( audiotestsrc is-live=true ! audioconvert ! rtpL16pay name=pay0 )')
else:
    factory.set_launch('( videotestsrc is-live=true pattern=smpte ! video/x-raw,format=I420,width=%s,height=%s,framerate=25/1 '
                       '! jpegenc quality=60 ! rtpjpegpay name=pay0 pt=26 )' % (width, height))
factory.set_shared(True)
server.get_mount_points().add_factory('/unicast', factory)
if server.attach(None) == 0:
    sys.exit(2)
print('READY', flush=True)
GLib.MainLoop().run()
