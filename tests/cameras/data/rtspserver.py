#!/usr/bin/python3
# A test RTSP server: a live test picture as Motion-JPEG on
# rtsp://127.0.0.1:<port>/unicast (RTSP_ADDRESS names another address).
# Arguments: port width height.
# With RTSP_USER and RTSP_PASSWORD set, clients must log in (basic auth).
# Width "audio" serves a sound-only stream instead.
# Prints READY once it listens; exits 2 when the port cannot be bound, 3 when
# the GStreamer RTSP server's Python bindings are not installed.
import os
import sys
try:
    import gi
    gi.require_version('Gst', '1.0')
    gi.require_version('GstRtspServer', '1.0')
    from gi.repository import Gst, GstRtspServer, GLib
except (ImportError, ValueError) as e:
    print('missing: %s' % e, file=sys.stderr, flush=True)
    sys.exit(3)

Gst.init(None)
port = sys.argv[1] if len(sys.argv) > 1 else '8554'
width = sys.argv[2] if len(sys.argv) > 2 else '640'
height = sys.argv[3] if len(sys.argv) > 3 else '480'
server = GstRtspServer.RTSPServer()
server.set_address(os.environ.get('RTSP_ADDRESS') or '127.0.0.1')
server.set_service(port)
factory = GstRtspServer.RTSPMediaFactory()
if width == 'audio':
    factory.set_launch('( audiotestsrc is-live=true ! audioconvert ! rtpL16pay name=pay0 )')
else:
    factory.set_launch('( videotestsrc is-live=true pattern=smpte ! video/x-raw,format=I420,width=%s,height=%s,framerate=25/1 '
                       '! jpegenc quality=60 ! rtpjpegpay name=pay0 pt=26 )' % (width, height))
factory.set_shared(True)
if os.environ.get('RTSP_USER'):
    auth = GstRtspServer.RTSPAuth()
    token = GstRtspServer.RTSPToken()
    token.set_string('media.factory.role', 'user')
    auth.add_basic(GstRtspServer.RTSPAuth.make_basic(os.environ['RTSP_USER'], os.environ['RTSP_PASSWORD']), token)
    server.set_auth(auth)
    perms = GstRtspServer.RTSPPermissions()
    perms.add_permission_for_role('user', 'media.factory.access', True)
    perms.add_permission_for_role('user', 'media.factory.construct', True)
    factory.set_permissions(perms)
server.get_mount_points().add_factory('/unicast', factory)
if server.attach(None) == 0:
    sys.exit(2)
print('READY', flush=True)
GLib.MainLoop().run()
